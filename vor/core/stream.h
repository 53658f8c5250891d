// Byte streams: TStream, TMemoryStream, TFileStream.
//
// Contract (TStream):
// - Read and Write move up to `count` bytes at the position and answer how many they moved; they
//   do not throw for a short transfer. ReadBuffer/WriteBuffer insist on all bytes: a short read
//   raises EReadError "Stream read error", a short write EWriteError "Stream write error".
// - Seek answers the new position; Position/Size are derived from it. SetSize truncates or
//   extends (new bytes are zero for memory streams).
// - CopyFrom(source, count) copies `count` bytes from the source's position; count 0 means the
//   whole source from its start (the source is first positioned at 0). A short source raises
//   EReadError. Copying runs through a bounded buffer, never the whole size at once.
// Contract (TMemoryStream):
// - Bytes live in one contiguous block (Memory()); capacity grows geometrically in steps of
//   8192 bytes, so appending n bytes costs O(n) overall. Writing past the end extends the stream.
// - Memory() stays valid until the next operation that changes the size or capacity.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "vor/core/object.h"
#include "vor/core/typeinfo.h"

namespace vor {

VOR_ENUM(TSeekOrigin, uint8_t, soBeginning, soCurrent, soEnd)

class TStream : public TObject {
  VOR_CLASS(TStream, TObject)
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  ~TStream() override;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);
  // Bytes between the position and the end.
  int64_t Remaining() { return Size() - Position(); }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  int64_t CopyFrom(TStream& source, int64_t count);

  // Convenience: the whole content as bytes in a string (position unchanged), and writing text.
  std::string ReadAllFromStart();
  void WriteString(std::string_view bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
};

class TCustomMemoryStream : public TStream {
  VOR_CLASS(TCustomMemoryStream, TStream)
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  uint8_t* Memory() { return data_; }
  const uint8_t* Memory() const { return data_; }
  int64_t ConstSize() const { return size_; }
  int64_t ConstPosition() const { return position_; }
  void SaveToStream(TStream& dest);
  void SaveToFile(const std::string& fileName);
  std::string_view View() const { return {reinterpret_cast<const char*>(data_), static_cast<std::size_t>(size_)}; }
  // Read without a virtual call, inlined where the bytes are there (the value readers' hot path);
  // otherwise as Read.
  [[gnu::always_inline]] int64_t ReadInline(void* buffer, int64_t count) {
    if (count > 0 && position_ >= 0 && count <= size_ - position_) {
      std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(count));
      position_ += count;
      return count;
    }
    return TCustomMemoryStream::Read(buffer, count);
  }

 protected:
  void SetPointer(uint8_t* data, int64_t size) {
    data_ = data;
    size_ = size;
  }
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
  VOR_CLASS(TMemoryStream, TCustomMemoryStream)
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear();
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  void LoadFromString(std::string_view bytes);
  int64_t Capacity() const { return capacity_; }
  // Makes room for `capacity` bytes without changing the size.
  void Reserve(int64_t capacity);
  // Takes `count` bytes placed straight into the room after the end (from Memory() + Size(), up to
  // Capacity()) into the stream, as a producer filling the reserved memory does; the position moves
  // to the new end. Raises EWriteError when `count` exceeds that room.
  void AppendReserved(int64_t count);
  // Takes aSource's block over with its bytes from `from` to the end, moved to the front of the
  // block: this stream's own block is freed, its size becomes the bytes taken and its position 0;
  // aSource is left empty. No second block is made, so a large content changes hands without
  // its memory being needed twice.
  void TakeOver(TMemoryStream& aSource, int64_t from = 0);
  // Write without a virtual call, inlined where the capacity suffices (the value writers' hot
  // path); otherwise as Write.
  [[gnu::always_inline]] int64_t WriteInline(const void* buffer, int64_t count) {
    if (count > 0 && TryWriteInPlace(buffer, count)) return count;
    return TMemoryStream::Write(buffer, count);
  }
  // Takes the next `count` (>= 0) bytes from the position when they fit in the capacity at a
  // position within the size: the position moves past them (and the size with it) and their
  // address is answered, for the caller to fill at once. Otherwise nothing changes and the answer
  // is null (Write then grows the block).
  [[gnu::always_inline]] uint8_t* TryClaimInPlace(int64_t count) {
    const int64_t at = position_;
    const int64_t size = size_;
    // One comparison for 0 <= at <= size (the size is never negative).
    if (static_cast<uint64_t>(at) > static_cast<uint64_t>(size) || count > capacity_ - at) return nullptr;
    const int64_t end = at + count;
    position_ = end;
    if (end > size) size_ = end;
    return data_ + at;
  }
  // Writes `count` (> 0) bytes when they fit in the capacity at a position within the size and
  // answers true; otherwise writes nothing and answers false (Write then grows the block).
  [[gnu::always_inline]] bool TryWriteInPlace(const void* buffer, int64_t count) {
    // Kept in locals: the copy may alias the members as far as the compiler knows.
    const int64_t at = position_;
    const int64_t size = size_;
    // One comparison for 0 <= at <= size (the size is never negative).
    if (static_cast<uint64_t>(at) > static_cast<uint64_t>(size) || count > capacity_ - at) return false;
    std::memcpy(data_ + at, buffer, static_cast<std::size_t>(count));
    const int64_t end = at + count;
    position_ = end;
    if (end > size) size_ = end;
    return true;
  }

 protected:
  // Chooses the capacity for at least `needed` bytes; descendants may round differently.
  virtual int64_t GrowCapacity(int64_t needed) const;

 private:
  void SetCapacity(int64_t capacity);
  int64_t capacity_ = 0;
};

VOR_ENUM(TFileMode, uint8_t, fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate)

// A stream over a file. Create failures raise EFCreateError "Cannot create file \"%s\". %s",
// open failures EFOpenError "Cannot open file \"%s\". %s" (with the system's reason).
class TFileStream : public TStream {
  VOR_CLASS(TFileStream, TStream)
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  void* file_ = nullptr;
};

}  // namespace vor
