/*
 * Implements the streams: TStream's generic operations built on the virtual Read, Write and Seek,
 * a memory stream over one realloc'd block, and a file stream over stdio. ReadBuffer and
 * WriteBuffer turn short transfers into exceptions, and CopyFrom, LoadFromStream and the save and
 * load helpers move data between streams and files through them. TMemoryStream grows its block by
 * half again, rounded to 8 KiB, and zero-fills the bytes it exposes.
 */
#include "vor/core/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/platform/file.h"

namespace vor {

TStream::~TStream() = default;

// Finds the size by seeking to the end and back, so any stream with Seek has a Size; the position
// is restored.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source, copied from its start.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t result = count;
  if (auto* mem = source.As<TCustomMemoryStream>()) {
    // Straight from the source's block: no intermediate buffer.
    const int64_t pos = mem->ConstPosition();
    const int64_t avail = mem->ConstSize() - pos;
    // When fewer bytes remain than asked, the available ones are still written and the source is
    // left at its end before the read error.
    if (count > avail) {
      if (avail > 0) WriteBuffer(mem->Memory() + pos, avail);
      mem->Seek(0, soEnd);
      throw EReadError("Stream read error");
    }
    WriteBuffer(mem->Memory() + pos, count);
    mem->Seek(count, soCurrent);
    return result;
  }
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer is at most 64 KiB; a count of 150000 goes in chunks of 65536, 65536 and 18928.
  std::vector<uint8_t> buf(static_cast<std::size_t>(count < kChunk ? count : kChunk));
  while (count > 0) {
    const int64_t n = count < kChunk ? count : kChunk;
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return result;
}

std::string TStream::ReadAllFromStart() {
  const int64_t pos = Position();
  SetPosition(0);
  std::string out(static_cast<std::size_t>(Size()), '\0');
  ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  SetPosition(pos);
  return out;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // Nothing is read past the end; a position that Seek set beyond size_ reads 0 bytes.
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = (size_ - position_) < count ? (size_ - position_) : count;
  std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = size_ + offset;
      break;
  }
  // Seeking before the start clamps to 0; seeking beyond the end is allowed and left to Read and
  // Write.
  if (position_ < 0) position_ = 0;
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& dest) {
  if (size_ > 0) dest.WriteBuffer(data_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

TMemoryStream::~TMemoryStream() {
  std::free(data_);
}

int64_t TMemoryStream::GrowCapacity(int64_t needed) const {
  int64_t cap = capacity_ + capacity_ / 2;
  if (cap < needed) cap = needed;
  // Grows by half again, at least to needed, rounded up to a multiple of 8192: capacity 8192 and
  // needed 9000 give 12288, rounded to 16384.
  return (cap + 8191) & ~int64_t{8191};
}

void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity == capacity_) return;
  if (capacity == 0) {
    std::free(data_);
    data_ = nullptr;
  } else {
    void* p = std::realloc(data_, static_cast<std::size_t>(capacity));
    // realloc leaves the old block in place when it fails, so data_ and capacity_ stay as they
    // were.
    if (!p) throw EOutOfMemory("Out of memory while expanding memory stream");
    data_ = static_cast<uint8_t*>(p);
  }
  capacity_ = capacity;
}

void TMemoryStream::Reserve(int64_t capacity) {
  if (capacity > capacity_) SetCapacity((capacity + 8191) & ~int64_t{8191});
}

void TMemoryStream::AppendReserved(int64_t count) {
  // Makes count bytes of the spare capacity part of the stream; they must fit within capacity_ -
  // size_.
  if (count < 0 || count > capacity_ - size_) throw EWriteError("Stream write error");
  size_ += count;
  position_ = size_;
}

void TMemoryStream::TakeOver(TMemoryStream& aSource, int64_t from) {
  if (from < 0) from = 0;
  if (from > aSource.size_) from = aSource.size_;
  const int64_t count = aSource.size_ - from;
  // The bytes from `from` onward move to the front first, so a take-over from this stream or from
  // another drops the leading part: size 10 with from 3 leaves 7 bytes; another stream's block is
  // then taken whole and it is left empty.
  if (count > 0 && from > 0) std::memmove(aSource.data_, aSource.data_ + from, static_cast<std::size_t>(count));
  if (&aSource != this) {
    std::free(data_);
    data_ = std::exchange(aSource.data_, nullptr);
    capacity_ = std::exchange(aSource.capacity_, 0);
    aSource.size_ = 0;
    aSource.position_ = 0;
  }
  size_ = count;
  position_ = 0;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  const int64_t old = size_;
  if (newSize > capacity_) SetCapacity(GrowCapacity(newSize));
  size_ = newSize;
  if (newSize > old) std::memset(data_ + old, 0, static_cast<std::size_t>(newSize - old));
  if (position_ > newSize) position_ = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const int64_t end = position_ + count;
  if (end > capacity_) SetCapacity(GrowCapacity(end));
  // Writing past the end fills the gap between size_ and the position with zeros.
  if (position_ > size_) std::memset(data_ + size_, 0, static_cast<std::size_t>(position_ - size_));
  std::memcpy(data_ + position_, buffer, static_cast<std::size_t>(count));
  if (end > size_) size_ = end;
  position_ = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // The whole source is loaded from its start, replacing this stream's content; the position ends
  // at 0.
  source.SetPosition(0);
  const int64_t n = source.Size();
  SetSize(n);
  if (n > 0) source.ReadBuffer(data_, n);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::LoadFromString(std::string_view bytes) {
  SetSize(static_cast<int64_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  position_ = 0;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  // fmCreate creates or truncates for reading and writing, fmOpenRead opens read-only, and any
  // other mode opens an existing file for reading and writing.
  const char* how = mode == fmCreate ? "w+b" : mode == fmOpenRead ? "rb" : "r+b";
  std::FILE* f = std::fopen(fileName.c_str(), how);
  if (!f) {
    // errno is turned into text before anything else can change it.
    const std::string reason = std::strerror(errno);
    if (mode == fmCreate) throw EFCreateError::CreateFmt("Cannot create file \"%s\". %s", fileName, reason);
    throw EFOpenError::CreateFmt("Cannot open file \"%s\". %s", fileName, reason);
  }
  file_ = f;
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(static_cast<std::FILE*>(file_));
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(file_)));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(file_)));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  auto* f = static_cast<std::FILE*>(file_);
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return platform::SeekStdioFile(f, offset, whence);
}

void TFileStream::SetSize(int64_t newSize) {
  auto* f = static_cast<std::FILE*>(file_);
  // Buffered writes are flushed first so the resize sees all the file's data.
  std::fflush(f);
  if (!platform::ResizeStdioFile(f, newSize)) throw EStreamError::CreateFmt("Cannot set the size of \"%s\"", fileName_);
  if (Position() > newSize) Seek(newSize, soBeginning);
}

}  // namespace vor
