// zlib-format compression over streams (RFC 1950: zlib header, deflate data, Adler-32).
//
// Contract:
// - Failures raise EZCompressionError / EZDecompressionError (both EZLibError) carrying zlib's own
//   message text (for example "incorrect header check", "invalid distance too far back"); a zlib
//   stream that ends before its end marker raises EZDecompressionError "buffer error".
// - Work proceeds in fixed-size chunks; memory use is bounded by the chunk size, never by the
//   announced or actual size of the data.
// - TCompressionStream writes compressed bytes to its destination as input arrives and completes the
//   zlib stream on Finish() (or destruction, which must then not fail). TDecompressionStream reads
//   the compressed bytes from its source's position onward and yields the decompressed bytes; Read
//   answers fewer bytes than asked only at the end of the zlib stream.
#pragma once

#include <cstdint>
#include <memory>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"

namespace vor {

VOR_DECLARE_EXCEPTION(EZLibError, Exception);
VOR_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
VOR_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

inline constexpr int kZDefaultCompression = -1;  // zlib's default level (6)
inline constexpr int kZBestCompression = 9;

class TCompressionStream : public TStream {
  VOR_CLASS(TCompressionStream, TStream)
  TCompressionStream(TStream& dest, int level, std::size_t chunkSize = 32768);
  ~TCompressionStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;         // raises: write-only
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // only position queries
  // Flushes the rest and writes the zlib trailer; further writes raise.
  void Finish();
  int64_t BytesIn() const { return bytesIn_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TStream& dest_;
  int64_t bytesIn_ = 0;
  bool finished_ = false;
};

class TDecompressionStream : public TStream {
  VOR_CLASS(TDecompressionStream, TStream)
  explicit TDecompressionStream(TStream& source, std::size_t chunkSize = 32768);
  ~TDecompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises: read-only
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // only position queries
  bool AtEnd() const { return ended_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TStream& source_;
  int64_t bytesOut_ = 0;
  bool ended_ = false;
};

// Compresses `source` from its position to its end into `dest` at its position; answers the
// number of compressed bytes written.
int64_t ZCompressStream(TStream& source, TStream& dest, int level, std::size_t chunkSize = 32768);
// Decompresses one zlib stream read from `source` (position to end) into `dest`; raises
// EZDecompressionError "decompressed data exceeds the limit of %d bytes" when more than
// `maxOutput` bytes would be produced. Answers the number of bytes written.
int64_t ZDecompressStream(TStream& source, TStream& dest, int64_t maxOutput, std::size_t chunkSize = 32768);
// Inflates one zlib stream read from `source` (position to end) onto the end of `dest`, straight
// into its memory: the room grows geometrically from what `dest` has reserved, never past
// `maxOutput` + 1 bytes. A memory source is inflated in place, other sources are read in chunks of
// `chunkSize`; bytes after the zlib stream are left unread. Answers the number of bytes inflated
// (the position of `dest` moves to its new end), or -1 when more than `maxOutput` bytes would be
// produced (`dest` then keeps its size). Bad and truncated data raise EZDecompressionError as
// TDecompressionStream does.
int64_t ZInflateInto(TStream& source, TMemoryStream& dest, int64_t maxOutput, std::size_t chunkSize = 32768);

}  // namespace vor
