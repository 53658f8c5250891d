// The binary message: header and body bytes, compression, parse modes and body ownership,
// exception replies, and what it does with bytes that are not a good message.
#include "vor/remoting/bin_message.h"
#include "vor/core/streaming.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "vor/core/variant.h"
#include "vor/core/zlib_stream.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/proxy.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/stream_serializer.h"

using namespace vor;
using vortest::B;
using vortest::ExpectRaise;
using vortest::Hex;
using vortest::I32;
using vortest::Str;

namespace {

// kClientA and kClientB are two distinct peer identities; kClientABytes are the 16 bytes that a
// header carries for kClientA, as ParsingReadsNamesClientIdAndValues checks.
const TGUID kClientA = TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
const TGUID kClientB = TGUID::Parse("{F0E1D2C3-B4A5-9687-7869-5A4B3C2D1E0F}");
const std::string kClientABytes =
    B({0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});

// Builds the 28-byte header: 5 signature bytes, the flags byte at offset 5 (1 means compressed),
// the message type at offset 6, five zero bytes, then the 16 client bytes from offset 12, so every
// body starts at offset 28.
std::string Header(int flags, int type, const std::string& client = kClientABytes) {
  return "RO107" + B({flags, type, 0, 0, 0, 0, 0}) + client;
}

// An exception with fields that travel in exception replies.
class ECtFieldError : public EROException {
  VOR_EXCEPTION(ECtFieldError, EROException)
  using EROException::EROException;
  int32_t Code = 0;
  UTF8String Detail;
  // Publishing Code and Detail is what makes them travel after the exception text: Code's 4 bytes
  // first, then Detail's string, as ExceptionRepliesCarryClassTextAndFields checks.
  VOR_PUBLISHED(VOR_FIELD(Code), VOR_FIELD(Detail))
};

// Another message class, for the assignment rules.
class TCtOtherMessage : public TROMessage {
  VOR_CLASS(TCtOtherMessage, TROMessage)
  explicit TCtOtherMessage(TComponent* owner = nullptr) : TROMessage(owner) { SetDefaults(); }
  std::unique_ptr<TROSerializer> CreateSerializer() override { return std::make_unique<TROStreamSerializer>(); }
  std::unique_ptr<Exception> CreateException() override { return nullptr; }
  // Recognizes no bytes at all; the class only has to differ from TROBinMessage so that Assign
  // refuses it.
  bool LooksLikeMessage(const void*, int64_t) override { return false; }
};

// A request "I"."O" whose body is padded with a string parameter to `bodySize` bytes.
std::string RequestOfBodySize(TROBinMessage& m, int bodySize) {
  m.InitializeRequest(nullptr, "Lib", "I", "O");
  // The body is Str("I") + Str("O") + Str(pad), i.e. 5 + 5 + 4 + pad bytes, so bodySize must be at
  // least 14; a body of 4096 bytes takes a 4082-byte pad.
  const UTF8String pad(static_cast<std::size_t>(bodySize - 14), 'x');
  m.WriteParameter("Pad", TypeInfoOf<UTF8String>(), &pad, {});
  // The size is checked on the uncompressed body; the returned wire bytes may hold it compressed,
  // depending on the message's settings.
  EXPECT_EQ(m.Body()->Size(), bodySize);
  TMemoryStream out;
  m.WriteToStream(out);
  return std::string(out.View());
}

TEST(TROBinMessageTest, ARequestIsHeaderNamesAndValues) {
  TROBinMessage m;
  m.ClientID = kClientA;
  m.InitializeRequest(nullptr, "Library", "IService", "Sum");
  const int32_t a = 7;
  const UTF8String s = "x";
  m.WriteParameter("A", TypeInfoOf<int32_t>(), &a, {});
  m.WriteParameter("S", TypeInfoOf<UTF8String>(), &s, {});
  m.Finalize();
  TMemoryStream out;
  m.WriteToStream(out);
  // A request body is the interface name, the message name, then the parameter values in write
  // order; neither the library name nor the parameter names are written.
  EXPECT_EQ(Hex(std::string(out.View())), Hex(Header(0, 0) + Str("IService") + Str("Sum") + I32(7) + Str("x")));
  // WriteToStream leaves the destination rewound to position 0.
  EXPECT_EQ(out.Position(), 0);

  // An event carries type 2; a response type 0, like a request.
  m.InitializeEvent(nullptr, "Library", "IEvents", "Changed");
  out.Clear();
  m.WriteToStream(out);
  // Offset 6 is the message type byte.
  EXPECT_EQ(static_cast<int>(out.View()[6]), 2);
  m.InitializeResponse(nullptr, "Library", "IService", "SumResponse");
  out.Clear();
  m.WriteToStream(out);
  EXPECT_EQ(static_cast<int>(out.View()[6]), 0);
}

TEST(TROBinMessageTest, WritingAndReleasingTheBodyGivesTheSameBytes) {
  struct Case {
    bool compress;
    int bodySize;
    bool event;
    std::string before;  // already in the destination
  };
  // Cases: a small body, a body over 64 KiB, an event, compression on, and a destination that
  // already holds bytes.
  for (const Case& c : {Case{false, 100, false, ""}, Case{false, 70000, false, ""}, Case{false, 70000, true, ""},
                        Case{true, 70000, false, ""}, Case{false, 70000, false, "xy"}}) {
    SCOPED_TRACE(testing::Message() << c.compress << " " << c.bodySize << " " << c.event << " '" << c.before << "'");
    TROBinMessage m;
    m.ClientID = kClientA;
    m.UseCompression = c.compress;
    int written = 0;
    m.OnWriteToStream = [&](TStream& s) {
      ++written;
      EXPECT_EQ(s.Position(), 0);
    };
    // The expected bytes come from a plain WriteToStream with the same settings.
    const std::string expected = RequestOfBodySize(m, c.bodySize);
    if (c.event) {
      m.InitializeEvent(nullptr, "Lib", "I", "O");
      const UTF8String pad(static_cast<std::size_t>(c.bodySize - 14), 'x');
      m.WriteParameter("Pad", TypeInfoOf<UTF8String>(), &pad, {});
    } else {
      // Rebuilds the same body (an event above, a request here) so the releasing write has the
      // parameters that produced the expected bytes.
      RequestOfBodySize(m, c.bodySize);
    }
    TMemoryStream out;
    out.WriteString(c.before);
    // RequestOfBodySize already fired the handler, so the count is reset to cover only the
    // releasing write.
    written = 0;
    m.WriteToStreamReleasingBody(out);
    EXPECT_EQ(m.Body(), nullptr);
    // The message is appended after any bytes already there, yet the stream is left at position 0,
    // not at the start of the message.
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(written, 1);
    std::string want = c.before + expected;
    // For an event only the type byte differs from the expected request bytes.
    if (c.event) want[c.before.size() + 6] = 2;
    EXPECT_TRUE(std::string(out.View()) == want);
    // The flags byte follows UseCompression: with 70000 bytes and compression on it is 1,
    // otherwise 0.
    EXPECT_EQ(static_cast<int>(out.View()[c.before.size() + 5]), c.compress ? 1 : 0);
  }
}

// A binary result in an uncompressed (or compressed) reply, followed by `after`.
std::string BinaryReply(const std::string& binary, const std::string& after = {}, bool compress = false) {
  // The body layout: both names, the byte 1, the binary's 4-byte length, its bytes, then whatever
  // `after` holds.
  std::string body =
      Str("IService") + Str("OResponse") + B({1}) + I32(static_cast<int32_t>(binary.size())) + binary + after;
  if (compress) {
    TMemoryStream plain;
    plain.WriteString(body);
    plain.SetPosition(0);
    TMemoryStream packed;
    // The whole body after the header is deflated; the header itself stays plain, with flags set
    // to 1.
    ZCompressStream(plain, packed, kZDefaultCompression);
    body = std::string(packed.View());
  }
  return Header(compress ? 1 : 0, 0) + body;
}

TEST(TROBinMessageTest, ALargeBinaryAtTheEndOfTheBodyIsTakenOverWhole) {
  // Exactly kTakeBinaryFrom bytes is taken over; `small`, one byte shorter, is copied.
  std::string large(TROBinMessage::kTakeBinaryFrom, '\0');
  // Varying bytes, so a shifted or partial copy fails the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 256);
  const std::string small = large.substr(1);

  for (const bool compress : {false, true}) {
    for (const bool adopt : {false, true}) {
      SCOPED_TRACE(testing::Message() << "compress " << compress << ", adopt " << adopt);
      TROBinMessage m;
      std::vector<std::string> seen;
      m.OnReadMessageParameter = [&](TROMessage*, std::string_view name, const TTypeInfo* type, const void* data,
                                     TParamAttributes) {
        // Records only binary parameters, as their name and size (-1 when none).
        if (type != TypeInfoOf<TROBinaryMemoryStream*>()) return;
        const auto* value = *static_cast<TROBinaryMemoryStream* const*>(data);
        seen.push_back(std::string(name) + " " + std::to_string(value ? value->ConstSize() : -1));
      };
      // Taken over: the body has nothing left.
      auto in = std::make_unique<TMemoryStream>();
      in->LoadFromString(BinaryReply(large, {}, compress));
      if (adopt) {
        bool freeStream = true;
        // In adopting mode the message clears freeStream to say it now owns the stream, so the
        // unique_ptr must let go of it to avoid freeing it twice.
        m.ReadFromStream(in.get(), freeStream);
        ASSERT_FALSE(freeStream);
        static_cast<void>(in.release());
      } else {
        m.ReadFromStream(*in);
      }
      TROBinaryMemoryStream* held = nullptr;
      // The binary read out belongs to the caller, hence the unique_ptr.
      ReadParam(m, "Result", held);
      std::unique_ptr<TROBinaryMemoryStream> result(held);
      ASSERT_TRUE(result);
      // The class is exactly TROBinaryMemoryStream, not a descendant.
      EXPECT_EQ(result->ClassType(), &TROBinaryMemoryStream::StaticClass());
      EXPECT_EQ(result->Position(), 0);
      EXPECT_TRUE(result->ToString() == large);
      // Taken over: the body keeps none of the bytes.
      EXPECT_EQ(m.Body()->Size(), 0);
      // Nothing follows the binary, so another read raises, like any read past the end.
      EXPECT_THROW(ReadParam(m, "More", held), Exception);  // nothing followed, as before
      EXPECT_EQ(seen, std::vector<std::string>{"Result " + std::to_string(large.size())});

      // Copied: a smaller binary, and one that other values follow.
      for (const auto& [binary, after] : {std::pair{small, std::string()}, std::pair{large, I32(77)}}) {
        TMemoryStream reply;
        reply.LoadFromString(BinaryReply(binary, after, compress));
        m.ReadFromStream(reply);
        // The body size is noted after parsing; copying the binary leaves it unchanged.
        const int64_t bodySize = m.Body()->Size();
        ReadParam(m, "Result", held);
        result.reset(held);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ToString() == binary);
        EXPECT_EQ(m.Body()->Size(), bodySize);
        if (!after.empty()) {
          int32_t more = 0;
          ReadParam(m, "More", more);
          EXPECT_EQ(more, 77);
        }
      }
    }
  }

  // A length that does not fit what remains is the serializer's to refuse, as ever.
  TROBinMessage m;
  std::string bad = BinaryReply(large);
  // Dropping the last byte makes the stated length exceed what remains.
  bad.resize(bad.size() - 1);
  TMemoryStream reply;
  reply.LoadFromString(bad);
  m.ReadFromStream(reply);
  TROBinaryMemoryStream* held = nullptr;
  EXPECT_THROW(ReadParam(m, "Result", held), Exception);
  // A refused read leaves the out-parameter null, so the caller has nothing to free.
  EXPECT_EQ(held, nullptr);
}

TEST(TROBinMessageTest, ParsingReadsNamesClientIdAndValues) {
  TROBinMessage m;
  m.ClientID = kClientB;
  TMemoryStream in;
  // The reply carries kClientA while the reader holds kClientB.
  in.LoadFromString(Header(0, 0) + Str("IService") + Str("SumResponse") + I32(42));
  m.ReadFromStream(in);
  EXPECT_EQ(m.GetInterfaceName(), "IService");
  EXPECT_EQ(m.GetMessageName(), "SumResponse");
  EXPECT_EQ(m.ClientID, kClientA);  // the peer's identity is adopted...
  int32_t result = 0;
  // Values are read in order after the names; the name "Result" is not on the wire.
  m.ReadParameter("Result", TypeInfoOf<int32_t>(), &result, {});
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(m.LastMessageCompressed());

  // ...and sent with the next request.
  m.InitializeRequest(nullptr, "L", "I", "O");
  TMemoryStream out;
  m.WriteToStream(out);
  // The client bytes sit at offsets 12 to 27.
  EXPECT_EQ(std::string(out.View()).substr(12, 16), kClientABytes);
}

TEST(TROBinMessageTest, BodiesFromMinSizeForCompressionOnAreCompressed) {
  TROBinMessage m;
  // With default settings a 4095-byte body stays plain and a 4096-byte body is compressed, so
  // compression is on by default.
  EXPECT_EQ(RequestOfBodySize(m, 4095)[5], 0);
  const std::string compressed = RequestOfBodySize(m, 4096);
  EXPECT_EQ(compressed[5], 1);
  // The body after the header is exactly what zlib makes of it at its default level.
  const std::string body(m.Body()->ReadAllFromStart());
  std::vector<Bytef> expected(compressBound(static_cast<uLong>(body.size())));
  uLongf n = static_cast<uLongf>(expected.size());
  ASSERT_EQ(
      compress2(expected.data(), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), Z_DEFAULT_COMPRESSION),
      Z_OK);
  // Everything after the 28-byte header equals zlib's compress2 output at the default level.
  EXPECT_EQ(compressed.substr(28), std::string(reinterpret_cast<const char*>(expected.data()), n));

  // The receiver inflates it, whatever its own UseCompression says.
  TROBinMessage reader;
  reader.UseCompression = false;
  int decompressEvents = 0;
  // OnDecompress gets the inflated body size, the size of the whole received message, and a time
  // value that is 0 in this run.
  reader.OnDecompress = [&](int32_t original, int32_t compressedSize, int32_t time) {
    ++decompressEvents;
    EXPECT_EQ(original, 4096);
    EXPECT_EQ(compressedSize, static_cast<int32_t>(compressed.size()));
    EXPECT_EQ(time, 0);
  };
  TMemoryStream in;
  in.LoadFromString(compressed);
  reader.ReadFromStream(in);
  EXPECT_TRUE(reader.LastMessageCompressed());
  EXPECT_EQ(decompressEvents, 1);
  EXPECT_EQ(reader.GetMessageName(), "O");
  UTF8String pad;
  reader.ReadParameter("Pad", TypeInfoOf<UTF8String>(), &pad, {});
  // 4096 - 14 = 4082 pad bytes.
  EXPECT_EQ(pad.size(), 4082u);

  m.UseCompression = false;
  // UseCompression off wins over the body size.
  EXPECT_EQ(RequestOfBodySize(m, 10000)[5], 0);

  m.UseCompression = true;
  int compressEvents = 0;
  // OnCompress fires once per compressed write; the size it reports exceeds the 28 header bytes.
  m.OnCompress = [&](int32_t original, int32_t compressedSize, int32_t) {
    ++compressEvents;
    EXPECT_EQ(original, 5000);
    EXPECT_GT(compressedSize, 28);
  };
  RequestOfBodySize(m, 5000);
  EXPECT_EQ(compressEvents, 1);
}

TEST(TROBinMessageTest, CopyingModeKeepsTheCallersStreamAdoptingModeTakesItOver) {
  const std::string bytes = Header(0, 0) + Str("I") + Str("O") + I32(5);
  TROBinMessage m;
  {
    TMemoryStream in;
    in.LoadFromString(bytes);
    m.ReadFromStream(in);
    EXPECT_NE(m.Body(), &in);
    EXPECT_TRUE(m.OwnsBody());
    // Past the 28-byte header and two 5-byte names (length plus one character), so the copy is
    // positioned at the first value, 38.
    EXPECT_EQ(m.Body()->Position(), 28 + 10);
  }
  int32_t v = 0;
  // `in` is destroyed by now; the value comes from the message's own copy.
  m.ReadParameter("V", TypeInfoOf<int32_t>(), &v, {});  // the copy outlives the caller's stream
  EXPECT_EQ(v, 5);

  auto* adopted = new TMemoryStream;
  adopted->LoadFromString(bytes);
  bool freeStream = true;
  // The pointer overload is adopting mode.
  m.ReadFromStream(adopted, freeStream);
  EXPECT_FALSE(freeStream);
  EXPECT_EQ(m.Body(), adopted);
  // The message owns the adopted stream, so ReleaseBody frees it.
  m.ReleaseBody();  // frees it (the sanitizer build checks there is neither leak nor double free)
  EXPECT_EQ(m.Body(), nullptr);

  // Compressed: the adopted stream is inflated and then freed by the message.
  TROBinMessage writer;
  // A limit of 1 forces even this tiny body to be compressed.
  writer.MinSizeForCompression = 1;
  writer.InitializeRequest(nullptr, "L", "I", "O");
  auto* packed = new TMemoryStream;
  writer.WriteToStream(*packed);
  freeStream = true;
  // For a compressed stream the body is a new, inflated stream and the message frees `packed`
  // itself; the test never deletes it.
  m.ReadFromStream(packed, freeStream);
  EXPECT_FALSE(freeStream);
  EXPECT_NE(m.Body(), packed);
  EXPECT_EQ(m.GetInterfaceName(), "I");
}

TEST(TROBinMessageTest, AFailedAdoptingParseLeavesTheStreamToTheCaller) {
  TROBinMessage m;
  // Both inputs fail: one with its names cut short, the other as an exception reply, which raises
  // after a complete parse.
  for (const std::string& bytes : {Header(0, 0) + I32(2),                                     // names cut short
                                   Header(0, 1) + Str("EROSessionExpired") + Str("gone")}) {  // exception reply
    auto in = std::make_unique<TMemoryStream>();
    in->LoadFromString(bytes);
    // Starts false on purpose: a failed parse sets it to true, handing the stream back to the
    // caller.
    bool freeStream = false;
    EXPECT_THROW(m.ReadFromStream(in.get(), freeStream), Exception);
    EXPECT_TRUE(freeStream);
    EXPECT_NE(m.Body(), in.get());
  }  // `in` is freed here, once
  // Releases whatever body the failed parses left.
  m.ReleaseBody();
}

TEST(TROBinMessageTest, ExceptionRepliesCarryClassTextAndFields) {
  TROBinMessage server;
  server.ClientID = kClientA;
  TMemoryStream reply;
  // An exception reply has type 1, then the class name and the message text.
  server.WriteException(reply, EROSessionExpired("Session expired"));
  EXPECT_EQ(Hex(std::string(reply.View())), Hex(Header(0, 1) + Str("EROSessionExpired") + Str("Session expired")));

  TROBinMessage client;
  // The prefix is on by default.
  ExpectRaise<EROSessionExpired>([&] { client.ReadFromStream(reply); },
                                 "An exception was raised on the server: Session expired");
  client.AddServerExceptionPrefix = false;
  ExpectRaise<EROSessionExpired>([&] { client.ReadFromStream(reply); }, "Session expired");

  reply.Clear();
  server.WriteException(reply, EROChannelBusy("Channel is busy. Try again later."));
  client.AddServerExceptionPrefix = true;
  // A class the client does not know becomes EROUnregisteredServerException; with the prefix on,
  // the text names the original class.
  ExpectRaise<EROUnregisteredServerException>(
      [&] { client.ReadFromStream(reply); },
      "An exception of type EROChannelBusy was raised on the server: Channel is busy. Try again later.");
  client.AddServerExceptionPrefix = false;
  ExpectRaise<EROUnregisteredServerException>([&] { client.ReadFromStream(reply); },
                                              "Channel is busy. Try again later.");

  // Published fields travel after the text; a non-remoting exception carries none.
  ECtFieldError withFields("bad field");
  withFields.Code = 17;
  withFields.Detail = "the detail";
  reply.Clear();
  server.WriteException(reply, withFields);
  // Published fields follow the text in the reply.
  EXPECT_EQ(Hex(std::string(reply.View())),
            Hex(Header(0, 1) + Str("ECtFieldError") + Str("bad field") + I32(17) + Str("the detail")));
  // Registering the class lets the client rebuild ECtFieldError with its fields; it is removed
  // afterwards so other tests see it unregistered.
  AddExceptionClass(&ECtFieldError::StaticClass());
  try {
    client.ReadFromStream(reply);
    ADD_FAILURE() << "no exception";
  } catch (const ECtFieldError& e) {
    EXPECT_EQ(e.Code, 17);
    EXPECT_EQ(e.Detail, "the detail");
    EXPECT_EQ(e.Message(), "bad field");
  }
  RemoveExceptionClass(&ECtFieldError::StaticClass());

  reply.Clear();
  server.WriteException(reply, EConvertError("plain"));
  // EConvertError has no published fields: only class and text are written.
  EXPECT_EQ(std::string(reply.View()), Header(0, 1) + Str("EConvertError") + Str("plain"));
}

TEST(TROBinMessageTest, ExceptionTextIsPassedAsBytesWithoutConversion) {
  // The text is not converted on either side (the class and the names are UTF-8).
  TROBinMessage server;
  TMemoryStream reply;
  // A lone \xE9 byte is not valid UTF-8; finding the same bytes in the reply shows they pass
  // unchanged.
  server.WriteException(reply, EROSessionNotFound("caf\xE9"));  // not valid UTF-8 on purpose
  EXPECT_NE(std::string(reply.View()).find(Str("caf\xE9")), std::string::npos);
  TROBinMessage client;
  client.AddServerExceptionPrefix = false;
  ExpectRaise<EROSessionNotFound>([&] { client.ReadFromStream(reply); }, "caf\xE9");
}

TEST(TROBinMessageTest, AnOnServerExceptionHandlerMayKeepTheExceptionFromBeingRaised) {
  TROBinMessage client;
  Exception* offered = nullptr;
  // The handler is offered the exception with raise set to true and may clear it.
  client.OnServerException = [&](Exception& e, bool& raise) {
    offered = &e;
    EXPECT_TRUE(raise);
    raise = false;
  };
  TMemoryStream reply;
  // The exception reply is followed by an extra int.
  reply.LoadFromString(Header(0, 1) + Str("EROSessionExpired") + Str("late") + I32(99));
  client.ReadFromStream(reply);
  EXPECT_NE(offered, nullptr);
  // With raise cleared, ReadFromStream returns normally and the rest of the body stays readable.
  int32_t rest = 0;  // what follows in the reply can still be read
  client.ReadParameter("Result", TypeInfoOf<int32_t>(), &rest, {});
  EXPECT_EQ(rest, 99);
}

TEST(TROBinMessageTest, HeaderErrorsShowTheStartOfWhatArrived) {
  TROBinMessage m;
  TMemoryStream in;
  // All 37 bytes are under 500, so the whole input appears in the message.
  in.LoadFromString("rorocks" + std::string(30, 'z'));
  ExpectRaise<EROInvalidStream>([&] { m.ReadFromStream(in); },
                                "Invalid binary header. It seems that encryption is active on the other side of the "
                                "communication, but not locally?\r\rrorocks" +
                                    std::string(30, 'z'));
  // \r is kept while \n (10) is shown as a full stop.
  in.LoadFromString("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  ExpectRaise<EROInvalidStream>([&] { m.ReadFromStream(in); },
                                "Invalid binary header. Either incompatible or not a binary message.\r\r"
                                "HTTP/1.1 404 Not Found\r.Content-Length: 0\r.\r.");

  // Only the first 500 bytes are shown; 13 and 32..127 stay, everything else is a full stop.
  std::string reply(2000, 'a');
  for (int i = 0; i < 256; ++i) reply[static_cast<std::size_t>(i)] = static_cast<char>(i);
  in.LoadFromString(reply);
  std::string dump;
  for (int i = 0; i < 256; ++i) dump += (i == 13 || (i >= 32 && i <= 127)) ? static_cast<char>(i) : '.';
  dump += std::string(500 - 256, 'a');
  ExpectRaise<EROInvalidStream>([&] { m.ReadFromStream(in); },
                                "Invalid binary header. Either incompatible or not a binary message.\r\r" + dump);

  // 25 bytes: the signature matches, but the header is 3 bytes short of 28, so reading it fails.
  in.LoadFromString("RO107" + std::string(20, '\0'));
  ExpectRaise<EReadError>([&] { m.ReadFromStream(in); }, "Stream read error");
}

TEST(TROBinMessageTest, NameErrors) {
  TROBinMessage m;
  TMemoryStream in;
  // A 300-byte name is refused even though 300 bytes follow.
  in.LoadFromString(Header(0, 0) + I32(300) + std::string(300, 'n') + Str("O"));
  ExpectRaise<EROException>([&] { m.ReadFromStream(in); }, "Stream read error: Invalid string length \"300\"");
  // Only 2 of the second name's 4 length bytes are present.
  in.LoadFromString(Header(0, 0) + Str("I") + B({1, 0}));
  ExpectRaise<EROException>([&] { m.ReadFromStream(in); }, "Unexpected end of stream.");
  // Unknown message types read nothing more.
  in.LoadFromString(Header(0, 7) + "anything");
  m.ReadFromStream(in);
}

TEST(TROBinMessageTest, InflatingIsBounded) {
  // A small body that inflates to 2 MiB, against a limit of 1 MiB.
  TMemoryStream zeros;
  // 2 MiB of zero bytes, which deflate to under 5000 bytes.
  zeros.SetSize(2 * 1024 * 1024);
  TMemoryStream packed;
  packed.LoadFromString(Header(1, 0));
  // The compressed data goes after the 28-byte header.
  packed.SetPosition(28);
  ZCompressStream(zeros, packed, kZDefaultCompression);
  EXPECT_LT(packed.Size(), 5000);
  TROBinMessage m;
  m.MaxDecompressedSize = 1024 * 1024;
  // The limit is checked against the inflated size, and the error names the limit.
  ExpectRaise<EROMessageTooLarge>([&] { m.ReadFromStream(packed); },
                                  "The message body inflates to more than 1048576 bytes");
  m.MaxDecompressedSize = 4 * 1024 * 1024;
  // Inflated zeros read as two zero-length names.
  m.ReadFromStream(packed);  // zeros: two empty names and nothing else
  EXPECT_EQ(m.Body()->Size(), 2 * 1024 * 1024);

  packed.LoadFromString(Header(1, 0) + "not zlib data");
  // The compressed flag is set but the body is not zlib data.
  EXPECT_THROW(m.ReadFromStream(packed), EZDecompressionError);
}

TEST(TROBinMessageTest, EveryCutAndEveryFlippedByteIsHandled) {
  TROBinMessage writer;
  writer.InitializeRequest(nullptr, "L", "IService", "Op");
  const UTF8String text = "some text";
  const Variant v = Variant::CreateArray(0, 2, varVariant);
  const double d = 1.5;
  writer.WriteParameter("T", TypeInfoOf<UTF8String>(), &text, {});
  writer.WriteParameter("V", TypeInfoOf<Variant>(), &v, {});
  writer.WriteParameter("D", TypeInfoOf<double>(), &d, {});
  for (int compressed = 0; compressed < 2; ++compressed) {
    // A limit of 1 forces compression; 4096, above this body's size, keeps it plain.
    writer.MinSizeForCompression = compressed ? 1 : 4096;
    TMemoryStream out;
    writer.WriteToStream(out);
    const std::string bytes(out.View());
    const auto readAll = [](const std::string& input) {
      TROBinMessage m;
      TMemoryStream in;
      in.LoadFromString(input);
      m.ReadFromStream(in);
      UTF8String t;
      Variant var;
      double dd;
      m.ReadParameter("T", TypeInfoOf<UTF8String>(), &t, {});
      m.ReadParameter("V", TypeInfoOf<Variant>(), &var, {});
      m.ReadParameter("D", TypeInfoOf<double>(), &dd, {});
    };
    readAll(bytes);
    // Every strict prefix, from the empty input through a header cut short to a body one byte
    // short, must raise an Exception.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_THROW(readAll(bytes.substr(0, n)), Exception) << "cut at " << n << (compressed ? " (compressed)" : "");
    }
    // Each single-bit flip may parse or raise an Exception; any other exception escapes and fails
    // the test.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
        try {
          readAll(damaged);
        } catch (const Exception&) {
        }
      }
    }
  }
}

TEST(TROBinMessageTest, LooksLikeMessage) {
  TROBinMessage m;
  // The signature is "RO107", or "rorocks", with exact case; four bytes are too short.
  EXPECT_TRUE(m.LooksLikeMessage("RO107", 5));
  EXPECT_TRUE(m.LooksLikeMessage("rorocks", 7));
  EXPECT_FALSE(m.LooksLikeMessage("RO10", 4));
  EXPECT_FALSE(m.LooksLikeMessage("ro107", 5));
  EXPECT_FALSE(m.LooksLikeMessage("ROROC", 5));
}

TEST(TROBinMessageTest, TheDecompressionLimitIsNotStoredWithTheSettings) {
  TROBinMessage m;
  m.SetName("Message");
  m.MinSizeForCompression = 10;
  m.MaxDecompressedSize = 1024;
  const std::string text = ComponentToText(m);
  EXPECT_NE(text.find("MinSizeForCompression = 10"), std::string::npos) << text;
  // MaxDecompressedSize is not written to the component text.
  EXPECT_EQ(text.find("MaxDecompressedSize"), std::string::npos) << text;
}

TEST(TROBinMessageTest, AssignCopiesTheSettingsOfTheSameClassOnly) {
  TROBinMessage source;
  source.UseCompression = false;
  source.MinSizeForCompression = 10;
  source.CompressionBufferSize = 20;
  source.MaxDecompressedSize = 30;
  source.AddServerExceptionPrefix = false;
  int compressed = 0;
  source.OnCompress = [&](int32_t, int32_t, int32_t) { ++compressed; };
  TROBinMessage target;
  target.ClientID = kClientB;
  // Assign copies the compression settings, the limit, the prefix option and OnCompress; the
  // target keeps its own ClientID.
  target.Assign(&source);
  EXPECT_FALSE(target.UseCompression);
  EXPECT_EQ(target.MinSizeForCompression, 10);
  EXPECT_EQ(target.CompressionBufferSize, 20);
  EXPECT_EQ(target.MaxDecompressedSize, 30);
  EXPECT_FALSE(target.AddServerExceptionPrefix);
  EXPECT_EQ(target.ClientID, kClientB);
  target.UseCompression = true;
  RequestOfBodySize(target, 100);
  // The handler copied from the source fires for the target's write: a 100-byte body is at least
  // MinSizeForCompression 10, so it is compressed once.
  EXPECT_EQ(compressed, 1);
  // Assigning none must not raise.
  target.Assign(nullptr);

  TCtOtherMessage other;
  // A different message class is refused with EROException.
  ExpectRaise<EROException>([&] { target.Assign(&other); }, "Cannot Assign a TROBinMessage t a TCtOtherMessage");
}

TEST(TROBinMessageTest, HeaderSettersTouchOnlyTheirBytes) {
  TBinHeader h;
  // The default header is the signature followed by 23 zero bytes.
  EXPECT_EQ(std::string(h.Bytes().begin(), h.Bytes().end()), "RO107" + std::string(23, '\0'));
  h.SetCompressed(true);
  h.SetMessageType(TBinHeader::kTypeException);
  h.SetClientID(kClientA);
  EXPECT_EQ(std::string(h.Bytes().begin(), h.Bytes().end()), Header(1, 1));
  h.SetCompressed(false);
  // Clearing the flag zeroes byte 5 only.
  EXPECT_EQ(h.Bytes()[5], 0);
}

}  // namespace
