#include "vor/core/zlib_stream.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace vor {
namespace {

std::string ZMessage(const z_stream& z, int code) {
  if (z.msg && *z.msg) return z.msg;
  return zError(code);
}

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
    const uInt n = static_cast<uInt>(left > (1 << 30) ? (1 << 30) : left);
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = n;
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

void TCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;
  z_stream& z = impl_->z;
  z.next_in = nullptr;
  z.avail_in = 0;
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
      if (n <= 0) throw EZDecompressionError(zError(Z_BUF_ERROR));
      z.next_in = impl_->in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    const int64_t want = count - done;
    z.next_out = out + done;
    z.avail_out = static_cast<uInt>(want > (1 << 30) ? (1 << 30) : want);
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      throw EZDecompressionError(ZMessage(z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
    }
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
    if (total > maxOutput) {
      throw EZDecompressionError::CreateFmt("decompressed data exceeds the limit of %d bytes", maxOutput);
    }
    dest.WriteBuffer(buf.data(), n);
  }
  return total;
}

}  // namespace vor
