/*
 * Streams data through zlib in both directions over another TStream: TCompressionStream deflates
 * what is written into a destination chunk by chunk and must be finished to emit the trailer,
 * while TDecompressionStream inflates from a source on Read and, at the end of the zlib data,
 * seeks the source back over bytes read too far. Both are one-way: the opposite operation and any
 * real seek raise, and Seek(0, soCurrent) answers the uncompressed byte count. The helpers copy
 * whole streams through them, and ZInflateInto inflates straight into a memory stream's reserved
 * space under an output limit.
 */
#include "vor/core/zlib_stream.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace vor {
namespace {

// Prefers the stream's own message and falls back to the generic text of the return code.
std::string ZMessage(const z_stream& z, int code) {
  if (z.msg && *z.msg) return z.msg;
  return zError(code);
}

bool IsInflateError(int rc) {
  return rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR;
}

// A request for a preset dictionary is reported as corrupt data, since none is ever supplied.
[[noreturn]] void RaiseInflateError(const z_stream& z, int rc) {
  throw EZDecompressionError(ZMessage(z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
}

// zlib counts in 32 bits: larger blocks are handed over in steps of this size.
constexpr int64_t kZStep = int64_t{1} << 30;

}  // namespace

// ---- compression ----

struct TCompressionStream::Impl {
  z_stream z{};
  std::vector<unsigned char> out;
};

TCompressionStream::TCompressionStream(TStream& dest, int level, std::size_t chunkSize)
    : impl_(std::make_unique<Impl>()), dest_(dest) {
  impl_->out.resize(chunkSize);
  const int rc = deflateInit(&impl_->z, level);
  if (rc != Z_OK) throw EZCompressionError(ZMessage(impl_->z, rc));
}

// A stream left open is finished here; errors are swallowed because a destructor must not throw,
// and deflateEnd then frees zlib's state either way.
TCompressionStream::~TCompressionStream() {
  if (!finished_) {
    try {
      Finish();
    } catch (...) {
    }
  }
  deflateEnd(&impl_->z);
}

int64_t TCompressionStream::Write(const void* buffer, int64_t count) {
  if (finished_) throw EZCompressionError("compression stream already finished");
  z_stream& z = impl_->z;
  const auto* in = static_cast<const unsigned char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    // avail_in is a 32-bit count, so writes are fed in slices of at most 2^30 bytes; a 3 GiB write
    // takes three slices.
    const uInt n = static_cast<uInt>(left > (1 << 30) ? (1 << 30) : left);
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = n;
    // Deflates until the slice is consumed, emptying the output buffer to dest after every call;
    // Z_BUF_ERROR only means no progress this call.
    while (z.avail_in > 0) {
      z.next_out = impl_->out.data();
      z.avail_out = static_cast<uInt>(impl_->out.size());
      const int rc = deflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZCompressionError(ZMessage(z, rc));
      const auto produced = static_cast<int64_t>(impl_->out.size() - z.avail_out);
      if (produced > 0) dest_.WriteBuffer(impl_->out.data(), produced);
    }
    in += n;
    left -= n;
  }
  bytesIn_ += count;
  return count;
}

// Marked finished before flushing, so a failure is not retried by the destructor and later writes
// are refused.
void TCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;
  z_stream& z = impl_->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  // Z_FINISH is repeated with a fresh buffer until Z_STREAM_END, since pending data and the
  // trailer may not fit one chunk.
  for (;;) {
    z.next_out = impl_->out.data();
    z.avail_out = static_cast<uInt>(impl_->out.size());
    const int rc = deflate(&z, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EZCompressionError(ZMessage(z, rc));
    const auto produced = static_cast<int64_t>(impl_->out.size() - z.avail_out);
    if (produced > 0) dest_.WriteBuffer(impl_->out.data(), produced);
    if (rc == Z_STREAM_END) break;
  }
}

int64_t TCompressionStream::Read(void*, int64_t) {
  throw EZCompressionError("Invalid stream operation");
}

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only a position query is allowed, answering the uncompressed bytes written so far.
  if (offset == 0 && origin == soCurrent) return bytesIn_;
  throw EZCompressionError("Invalid stream operation");
}

// ---- decompression ----

struct TDecompressionStream::Impl {
  z_stream z{};
  std::vector<unsigned char> in;
};

TDecompressionStream::TDecompressionStream(TStream& source, std::size_t chunkSize)
    : impl_(std::make_unique<Impl>()), source_(source) {
  impl_->in.resize(chunkSize);
  const int rc = inflateInit(&impl_->z);
  if (rc != Z_OK) throw EZDecompressionError(ZMessage(impl_->z, rc));
}

TDecompressionStream::~TDecompressionStream() {
  inflateEnd(&impl_->z);
}

int64_t TDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || ended_) return 0;
  z_stream& z = impl_->z;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count && !ended_) {
    if (z.avail_in == 0) {
      const int64_t n = source_.Read(impl_->in.data(), static_cast<int64_t>(impl_->in.size()));
      // The source ran dry before the zlib data ended, so the input is truncated.
      if (n <= 0) throw EZDecompressionError(zError(Z_BUF_ERROR));
      z.next_in = impl_->in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    const int64_t want = count - done;
    z.next_out = out + done;
    // The request is capped at 2^30 for the 32-bit avail_out; the loop asks again for the rest.
    z.avail_out = static_cast<uInt>(want > (1 << 30) ? (1 << 30) : want);
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (IsInflateError(rc)) RaiseInflateError(z, rc);
    done += before - z.avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      // Give back what was read past the end of the zlib stream.
      if (z.avail_in > 0) source_.Seek(-static_cast<int64_t>(z.avail_in), soCurrent);
      z.avail_in = 0;
    }
  }
  bytesOut_ += done;
  return done;
}

int64_t TDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError("Invalid stream operation");
}

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return bytesOut_;
  throw EZDecompressionError("Invalid stream operation");
}

// ---- helpers ----

int64_t ZCompressStream(TStream& source, TStream& dest, int level, std::size_t chunkSize) {
  const int64_t start = dest.Position();
  {
    TCompressionStream c(dest, level, chunkSize);
    // A memory source is compressed from its own buffer from the current position, then advanced
    // past the n bytes consumed.
    if (auto* mem = source.As<TCustomMemoryStream>()) {
      const int64_t pos = mem->ConstPosition();
      const int64_t n = mem->ConstSize() - pos;
      // Feed the block in chunks, as a streaming source would.
      for (int64_t off = 0; off < n; off += static_cast<int64_t>(chunkSize)) {
        const int64_t len = n - off < static_cast<int64_t>(chunkSize) ? n - off : static_cast<int64_t>(chunkSize);
        c.WriteBuffer(mem->Memory() + pos + off, len);
      }
      if (n > 0) mem->Seek(n, soCurrent);
    } else {
      std::vector<unsigned char> buf(chunkSize);
      for (;;) {
        const int64_t n = source.Read(buf.data(), static_cast<int64_t>(buf.size()));
        if (n <= 0) break;
        c.WriteBuffer(buf.data(), n);
      }
    }
    // Finished explicitly so that an error in the trailer propagates instead of being swallowed by
    // the destructor.
    c.Finish();
  }
  return dest.Position() - start;
}

int64_t ZDecompressStream(TStream& source, TStream& dest, int64_t maxOutput, std::size_t chunkSize) {
  TDecompressionStream d(source, chunkSize);
  std::vector<unsigned char> buf(chunkSize);
  int64_t total = 0;
  while (!d.AtEnd()) {
    const int64_t n = d.Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (n <= 0) break;
    total += n;
    // Checked before writing, so dest never receives the chunk that crosses the limit.
    if (total > maxOutput) {
      throw EZDecompressionError::CreateFmt("decompressed data exceeds the limit of %d bytes", maxOutput);
    }
    dest.WriteBuffer(buf.data(), n);
  }
  return total;
}

int64_t ZInflateInto(TStream& source, TMemoryStream& dest, int64_t maxOutput, std::size_t chunkSize) {
  // One byte past the limit tells a stream that fills the limit from one that exceeds it.
  const int64_t limit = maxOutput < 0 ? 0 : maxOutput;
  // A negative limit counts as 0; with maxOutput 10 the bound is 11, and an 11th byte proves the
  // data too large.
  const int64_t bound = limit < INT64_MAX ? limit + 1 : limit;
  // Owning the z_stream in a local with a destructor ends zlib's state on every exit, exceptions
  // included.
  struct Inflater {
    z_stream z{};
    ~Inflater() { inflateEnd(&z); }
  } inflater;
  z_stream& z = inflater.z;
  if (const int rc = inflateInit(&z); rc != Z_OK) throw EZDecompressionError(ZMessage(z, rc));

  // Inflated in place unless the source is the destination itself, whose memory moves as it grows.
  auto* memory = &source == &dest ? nullptr : source.As<TCustomMemoryStream>();
  std::vector<unsigned char> chunk;
  bool sourceDone = false;
  // Inflated bytes go behind dest's current size, so start marks where they begin.
  const int64_t start = dest.Size();
  int64_t produced = 0;
  for (;;) {
    if (z.avail_in == 0 && !sourceDone) {
      if (memory) {
        const int64_t pos = memory->ConstPosition();
        const int64_t left = memory->ConstSize() - pos;
        if (left > 0) {
          const int64_t n = left < kZStep ? left : kZStep;
          // zlib reads straight from the source memory, at most 2^30 bytes at a time, and the
          // position moves past them at once; unused bytes are given back after the loop.
          z.next_in = const_cast<unsigned char*>(memory->Memory() + pos);
          z.avail_in = static_cast<uInt>(n);
          memory->Seek(n, soCurrent);
        } else {
          sourceDone = true;
        }
      } else {
        if (chunk.empty()) chunk.resize(chunkSize > 0 ? chunkSize : 1);
        const int64_t n = source.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
        if (n > 0) {
          z.next_in = chunk.data();
          z.avail_in = static_cast<uInt>(n);
        } else {
          sourceDone = true;
        }
      }
    }
    if (dest.Capacity() - start - produced <= 0) {
      // Full: double the inflated part (at least one chunk more), up to the bound.
      const int64_t step = produced > static_cast<int64_t>(chunkSize) ? produced : static_cast<int64_t>(chunkSize);
      // With a 64 KiB chunk the first reservation is 64 KiB, then the inflated part doubles (200
      // KiB asks for 400 KiB), never past start + bound.
      const int64_t want = bound - produced < step ? bound : produced + step;
      dest.Reserve(start + want);
    }
    // The room given to inflate is what is reserved, capped by the bound and the 32-bit step.
    int64_t room = dest.Capacity() - start - produced;
    if (room > bound - produced) room = bound - produced;
    if (room > kZStep) room = kZStep;
    z.next_out = dest.Memory() + start + produced;
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (IsInflateError(rc)) RaiseInflateError(z, rc);
    produced += room - static_cast<int64_t>(z.avail_out);
    // More than limit bytes means too large; -1 is returned before AppendReserved is reached.
    if (produced > limit) return -1;
    if (rc == Z_STREAM_END) break;
    // Room left and nothing more to read: the zlib stream ends early.
    if (z.avail_out > 0 && z.avail_in == 0 && sourceDone) throw EZDecompressionError(zError(Z_BUF_ERROR));
  }
  // Give back what was taken past the end of the zlib stream.
  if (z.avail_in > 0) source.Seek(-static_cast<int64_t>(z.avail_in), soCurrent);
  // The produced count is handed to AppendReserved only once the whole zlib stream has been
  // inflated within the limit.
  dest.AppendReserved(produced);
  return produced;
}

}  // namespace vor
