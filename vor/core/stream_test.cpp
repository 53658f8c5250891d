/*
 * Exercises the memory and file streams and the zlib helpers with gtest. The stream tests cover
 * writing past the end, resizing, and a file seek beyond 32-bit offsets. They also cover capacity
 * growth, appends into reserved room, taking over a block, and CopyFrom. The zlib tests run round
 * trips over several chunk sizes and check the exact messages for corrupt, truncated and
 * over-limit input. TTrickleStream wraps another stream and caps each read, so the inflating
 * readers also meet a source that is not a memory stream and answers in small pieces. Each test
 * builds its own streams; the file test works inside a temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vor/core/exceptions.h"
#include "vor/core/stream.h"
#include "vor/core/zlib_stream.h"

namespace vor {
namespace {

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  // The position may lie past the size: the next write fills bytes 5 to 7 with zeros before the
  // '!' lands at 8, giving nine bytes.
  s.SetPosition(8);  // writing past the end zero-fills the gap
  s.WriteString("!");
  EXPECT_EQ(s.View(), std::string_view("hello\0\0\0!", 9));
  s.SetPosition(1);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  // The four-byte read left the position at 5; cutting the size to 2 pulls the position back to
  // the new end, so Read answers 0 and ReadBuffer, which insists on every byte, raises.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Read(buf, 4), 0);
  try {
    s.ReadBuffer(buf, 1);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // Growing again fills with zeros: the 'l' bytes cut off earlier do not come back.
  s.SetSize(4);
  EXPECT_EQ(s.View(), std::string_view("he\0\0", 4));
}

TEST(FileStream, SeeksPastFourGigabytesAndResizes) {
  vortest::TempDir dir;
  TFileStream f(dir.File("f.bin"), fmCreate);
  // The ten digits leave the position at 10; the cut to 4 must also pull the position back to 4.
  f.WriteString("0123456789");
  f.SetSize(4);  // cuts
  EXPECT_EQ(f.Size(), 4);
  EXPECT_EQ(f.Position(), 4);
  constexpr int64_t kFar = (int64_t{1} << 32) + 5;  // beyond 32-bit offsets (a sparse file)
  EXPECT_EQ(f.Seek(kFar, soBeginning), kFar);
  f.WriteString("x");
  // The one-byte write lands at kFar, so the size becomes kFar + 1 and the gap before it reads as
  // zeros.
  EXPECT_EQ(f.Size(), kFar + 1);
  EXPECT_EQ(f.Seek(-1, soCurrent), kFar);
  char buf[4];
  EXPECT_EQ(f.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 'x');
  f.SetSize(6);  // cuts back below the far end, then extends with zeros
  f.SetSize(8);
  EXPECT_EQ(f.Size(), 8);
  // Bytes 0 to 3 survive both resizes, and 4 to 7 come from the extension, so reading four bytes
  // from 2 gives "23" and two zeros.
  EXPECT_EQ(f.Seek(2, soBeginning), 2);
  EXPECT_EQ(f.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("23\0\0", 4));
  EXPECT_EQ(f.Seek(-1, soBeginning), -1);  // refused
}

TEST(MemoryStream, GrowsGeometrically) {
  TMemoryStream s;
  int reallocations = 0;
  int64_t lastCapacity = 0;
  const uint8_t byte = 7;
  // Four million one-byte writes go through the virtual Write. The capacity is sampled after each
  // one, so every change counts as a reallocation, and each new capacity must be a multiple of
  // 8192.
  for (int i = 0; i < 4 * 1024 * 1024; ++i) {
    s.Write(&byte, 1);
    if (s.Capacity() != lastCapacity) {
      ++reallocations;
      lastCapacity = s.Capacity();
      EXPECT_EQ(lastCapacity % 8192, 0);
    }
  }
  EXPECT_LT(reallocations, 40);  // appending n bytes does O(log n) reallocations
}

TEST(MemoryStream, AppendReservedTakesBytesPlacedInTheRoom) {
  TMemoryStream s;
  s.WriteString("ab");
  // The position is moved to the front on purpose: AppendReserved places the position at the new
  // end regardless of where it was.
  s.SetPosition(0);
  s.Reserve(10);
  // The bytes go straight into the reserved room after the size; until AppendReserved they are not
  // part of the stream.
  std::memcpy(s.Memory() + s.Size(), "cde", 3);
  s.AppendReserved(3);
  EXPECT_EQ(s.View(), "abcde");
  EXPECT_EQ(s.Position(), 5);
  // One byte more than the room, and a negative count, must both raise and leave the five bytes
  // untouched.
  EXPECT_THROW(s.AppendReserved(s.Capacity() - s.Size() + 1), EWriteError);
  EXPECT_THROW(s.AppendReserved(-1), EWriteError);
  EXPECT_EQ(s.View(), "abcde");
}

TEST(MemoryStream, TakeOverMovesTheTailIntoTheSameBlock) {
  TMemoryStream source;
  source.WriteString("headerpayload");
  const uint8_t* block = source.Memory();
  TMemoryStream taker;
  taker.WriteString("old");
  // "header" is six bytes, so from 6 the tail "payload" is moved to the front of the source's own
  // block, and taker's "old" block is dropped.
  taker.TakeOver(source, 6);
  EXPECT_EQ(taker.View(), "payload");
  EXPECT_EQ(taker.Memory(), block);  // not copied elsewhere
  EXPECT_EQ(taker.Position(), 0);
  EXPECT_EQ(source.Size(), 0);
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(source.Capacity(), 0);
  source.WriteString("again");  // the emptied stream is usable
  EXPECT_EQ(source.View(), "again");

  // A start past the end takes nothing; the whole content from 0; a stream from itself.
  TMemoryStream other;
  // A start of 100 lies past taker's seven bytes, so nothing is taken, yet taker is still emptied
  // and other ends up empty.
  other.TakeOver(taker, 100);
  EXPECT_EQ(other.Size(), 0);
  other.WriteString("xyz");
  // Taking over from itself drops the first byte: "xyz" from 1 becomes "yz" in the same stream.
  other.TakeOver(other, 1);
  EXPECT_EQ(other.View(), "yz");
  TMemoryStream all;
  all.TakeOver(other);
  EXPECT_EQ(all.View(), "yz");
}

TEST(Stream, CopyFrom) {
  TMemoryStream src;
  src.WriteString("0123456789");
  src.SetPosition(7);
  TMemoryStream dst;
  // The source's position of 7 does not matter here: count 0 first moves the source to 0 and
  // copies all ten bytes.
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0: the whole source from its start
  EXPECT_EQ(dst.View(), "0123456789");
  src.SetPosition(4);
  TMemoryStream part;
  // With a nonzero count the copy starts at the source's position: three bytes from 4 give "456"
  // and leave the source at 7.
  part.CopyFrom(src, 3);
  EXPECT_EQ(part.View(), "456");
  // Only three bytes remain after position 7, so asking for ten is a short source and raises
  // EReadError.
  EXPECT_THROW(part.CopyFrom(src, 10), EReadError);
}

// Compresses a string at the given level and answers the packed bytes. The input is rewound first
// because WriteString leaves its position at the end.
std::string Compress(const std::string& data, int level) {
  TMemoryStream in, out;
  in.WriteString(data);
  in.SetPosition(0);
  ZCompressStream(in, out, level);
  return std::string(out.View());
}

TEST(ZlibStream, RoundTripAcrossChunkSizes) {
  std::mt19937 gen(1);
  std::string data(300000, '\0');
  // Every seventh byte is random and the rest are 'a', so the data compresses but still yields a
  // varied stream of codes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 7 == 0 ? gen() : 'a');
  // Chunk sizes of 1, 163 and 32768 are handed to both the compressor and the decompressor, so the
  // data crosses many buffer boundaries.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{163}, std::size_t{32768}}) {
    SCOPED_TRACE(chunk);
    TMemoryStream in, packed, unpacked;
    in.WriteString(data);
    in.SetPosition(0);
    ZCompressStream(in, packed, kZDefaultCompression, chunk);
    EXPECT_EQ(static_cast<uint8_t>(packed.Memory()[0]), 0x78);  // zlib header
    packed.SetPosition(0);
    // The limit of 1 << 30 lies far above the 300000 bytes, so only the content decides the
    // answer.
    EXPECT_EQ(ZDecompressStream(packed, unpacked, 1 << 30, chunk), static_cast<int64_t>(data.size()));
    EXPECT_EQ(unpacked.View(), data);
  }
}

TEST(ZlibStream, CorruptTruncatedAndOversizedInput) {
  const std::string packed = Compress(std::string(100000, 'z'), 9);
  struct Case {
    std::string bytes;
    int64_t limit;
    const char* message;
  };
  std::string corrupt = packed;
  corrupt[0] = 0x00;
  // The cases are a damaged first byte, the first half of the packed data, no input at all, and a
  // limit of 1000 against 100000 inflated bytes; each must raise with exactly its message.
  const Case cases[] = {
      {corrupt, 1 << 20, "incorrect header check"},
      {packed.substr(0, packed.size() / 2), 1 << 20, "buffer error"},
      {"", 1 << 20, "buffer error"},
      {packed, 1000, "decompressed data exceeds the limit of 1000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TMemoryStream in, out;
    in.WriteString(c.bytes);
    in.SetPosition(0);
    try {
      ZDecompressStream(in, out, c.limit);
      ADD_FAILURE() << "no error";
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// A stream that is not a memory stream and answers at most `step` bytes per read.
class TTrickleStream : public TStream {
 public:
  // Reads pass at most step_ bytes on to the inner stream. Writes always answer 0, and seeks go
  // straight through, so positions are the inner stream's.
  TTrickleStream(TStream& inner, int64_t step) : inner_(inner), step_(step) {}
  int64_t Read(void* buffer, int64_t count) override { return inner_.Read(buffer, count < step_ ? count : step_); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }

 private:
  TStream& inner_;
  int64_t step_;
};

TEST(ZlibStream, InflateIntoAppendsFromEitherKindOfSource) {
  std::mt19937 gen(2);
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 5 == 0 ? gen() : 'q');
  const std::string packed = Compress(data, 6);
  for (int64_t step : {int64_t{0}, int64_t{1}, int64_t{163}, int64_t{1} << 20}) {
    SCOPED_TRACE(step);
    TMemoryStream in;
    // The packed data sits between a two-byte prefix and a trailer, and the position starts at 2,
    // so the inflater must begin mid-stream and stop at the end of the zlib data.
    in.WriteString("xx" + packed + "TRAILER");
    in.SetPosition(2);
    TTrickleStream trickle(in, step);
    // Step 0 hands over the memory stream itself; the other steps go through the trickle wrapper,
    // from one byte per read up to 1 MiB.
    TStream& source = step == 0 ? static_cast<TStream&>(in) : trickle;
    TMemoryStream out;
    out.WriteString("head");
    EXPECT_EQ(ZInflateInto(source, out, 1 << 30, 1000), static_cast<int64_t>(data.size()));
    // The inflated bytes are appended after the existing "head", and the output's position ends at
    // its new end.
    EXPECT_EQ(out.View(), "head" + data);
    EXPECT_EQ(out.Position(), out.Size());
    EXPECT_EQ(in.Position(), static_cast<int64_t>(2 + packed.size()));  // the trailer is left unread
  }
  // Nothing inflated is nothing appended.
  TMemoryStream in, out;
  in.WriteString(Compress("", 9));
  in.SetPosition(0);
  // The packed form of an empty string inflates to nothing, so 0 is answered even with a limit of
  // 0, and nothing is appended.
  EXPECT_EQ(ZInflateInto(in, out, 0), 0);
  EXPECT_EQ(out.Size(), 0);
}

TEST(ZlibStream, InflateIntoHonoursTheLimitWithoutGrowingPastIt) {
  const std::string data(2 * 1024 * 1024, 'z');
  const std::string packed = Compress(data, 9);
  const auto size = static_cast<int64_t>(data.size());
  for (int64_t step : {int64_t{0}, int64_t{4096}}) {
    // Every limit below the real size, including 0 and -5, must fail with -1 and leave only
    // "kept"; only a limit equal to the size succeeds.
    for (int64_t limit : {size - 1, size / 2, int64_t{0}, int64_t{-5}, size}) {
      SCOPED_TRACE(testing::Message() << "step " << step << " limit " << limit);
      TMemoryStream in;
      in.WriteString(packed);
      in.SetPosition(0);
      TTrickleStream trickle(in, step);
      TMemoryStream out;
      out.WriteString("kept");
      const int64_t got = ZInflateInto(step == 0 ? static_cast<TStream&>(in) : trickle, out, limit);
      EXPECT_EQ(got, limit == size ? size : -1);
      EXPECT_EQ(out.Size(), limit == size ? size + 4 : 4);
      // The block must not grow far past the limit. For size / 2, that is 1048576, the capacity
      // stays at most 4 + 1048576 + 1 + 8192.
      EXPECT_LE(out.Capacity(), 4 + std::max<int64_t>(limit, 0) + 1 + 8192);
    }
  }
}

TEST(ZlibStream, InflateIntoRaisesForBadAndTruncatedData) {
  const std::string packed = Compress(std::string(100000, 'z'), 9);
  std::string corrupt = packed;
  corrupt[0] = 0x00;
  std::string flipped = packed;
  flipped[5] = static_cast<char>(flipped[5] ^ 0x40);
  const std::pair<std::string, std::string> cases[] = {
      {corrupt, "incorrect header check"},
      {packed.substr(0, packed.size() / 2), "buffer error"},
      {packed.substr(0, packed.size() - 1), "buffer error"},
      {"", "buffer error"},
  };
  // Every case runs once straight from the memory stream and once through a wrapper that answers
  // seven bytes per read.
  for (int64_t step : {int64_t{0}, int64_t{7}}) {
    for (const auto& [bytes, message] : cases) {
      SCOPED_TRACE(testing::Message() << "step " << step << ": " << message);
      TMemoryStream in;
      in.WriteString(bytes);
      in.SetPosition(0);
      TTrickleStream trickle(in, step);
      TMemoryStream out;
      try {
        ZInflateInto(step == 0 ? static_cast<TStream&>(in) : trickle, out, 1 << 20);
        ADD_FAILURE() << "no error";
      } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), message);
      }
      // A failed inflate appends nothing, even after part of the data has been decoded.
      EXPECT_EQ(out.Size(), 0);
    }
  }
  // Damage inside the deflate data: an error, never a result.
  TMemoryStream in, out;
  in.WriteString(flipped);
  in.SetPosition(0);
  // The header is left intact, but one bit inside the deflate data is flipped; this must raise and
  // must not answer a result.
  EXPECT_THROW(ZInflateInto(in, out, 1 << 20), EZDecompressionError);
}

TEST(ZlibStream, DecompressionStreamStopsAtTheEndOfTheZlibData) {
  TMemoryStream s;
  s.WriteString(Compress("payload", 9));
  // The end of the zlib data is noted before the trailer is written, to check later that the
  // reader stopped exactly there.
  const int64_t end = s.Position();
  s.WriteString("TRAILER");
  s.SetPosition(0);
  TDecompressionStream d(s, 4);
  char buf[32];
  // Asking for 32 bytes answers only the seven bytes of the payload, because the stream ends with
  // the zlib data.
  EXPECT_EQ(d.Read(buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "payload");
  EXPECT_EQ(s.Position(), end);  // bytes after the zlib stream are left unread
}

}  // namespace
}  // namespace vor
