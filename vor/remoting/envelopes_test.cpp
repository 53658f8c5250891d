// Message envelopes: frames, both chains, markers and their lookup, and the events.
#include "vor/remoting/envelopes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vor/remoting/bin_message.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/ro_exceptions.h"

using namespace vor;
using vortest::B;
using vortest::ExpectRaise;
using vortest::Hex;
using vortest::I32;
using vortest::Str;

namespace {

// An envelope that really transforms: every payload byte XOR 0x5A.
class TXorEnvelope : public TROMessageEnvelope {
  VOR_CLASS(TXorEnvelope, TROMessageEnvelope)
  using TROMessageEnvelope::TROMessageEnvelope;
  // XOR with one key is its own inverse, so both directions run the same transformation and what
  // the outgoing side produces decodes on the incoming side.
  void ProcessOutgoing(TStream& s, TStream& d, IROMessage*) override { Xor(s, d); }
  void ProcessIncoming(TStream& s, TStream& d, IROMessage*) override { Xor(s, d); }

 private:
  // Reads from the source's current position to its end, so bytes already consumed before the
  // call, such as a frame header, are left out, and writes the transformed copy to the
  // destination.
  static void Xor(TStream& s, TStream& d) {
    std::string bytes(static_cast<std::size_t>(s.Size() - s.Position()), '\0');
    s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    d.WriteString(bytes);
  }
};

// The header put in front of a payload: five magic bytes, one length byte and the marker text;
// Frame("B") is 5+1+1 = 7 bytes.
std::string Frame(const std::string& marker) {
  return "ROENV" + B({static_cast<int>(marker.size())}) + marker;
}

std::string Serialize(TROBinMessage& m) {
  m.InitializeRequest(nullptr, "L", "I", "O");
  TMemoryStream out;
  m.WriteToStream(out);
  return std::string(out.View());
}

// Each message gets its own random ClientID, so the bare copy takes the same one; only then can
// its serialisation match the body inside the frames.
std::string Plain(TROBinMessage& m) {
  TROBinMessage bare;
  bare.ClientID = m.ClientID;
  return Serialize(bare);
}

// Neither a disabled item with an envelope nor an item without one changes the output, and the
// plain bytes still read back.
TEST(EnvelopeTest, WithoutEnabledItemsTheBytesAreUnchanged) {
  TROBinMessage m;
  TROMessageEnvelope envelope;
  TROMessageEnvelopeItem* disabled = m.GetEnvelopes()->Add();
  disabled->SetEnvelope(&envelope);
  disabled->SetEnabled(false);
  m.GetEnvelopes()->Add();  // no envelope: never enabled
  EXPECT_FALSE(m.GetEnvelopes()->Items(1)->GetEnabled());
  const std::string bytes = Serialize(m);
  EXPECT_EQ(bytes, Plain(m));
  TMemoryStream in;
  in.LoadFromString(bytes);
  m.ReadFromStream(in);
  EXPECT_EQ(m.GetMessageName(), "O");
}

// Outgoing, items run in collection order, each wrapping what the previous one produced, so A lies
// next to the body and B outermost.
TEST(EnvelopeTest, TheFirstEnabledItemMakesTheInnermostFrame) {
  TROBinMessage sender;
  TROMessageEnvelope a, b;
  a.SetEnvelopeMarker("A");
  b.SetEnvelopeMarker("B");
  sender.GetEnvelopes()->Add()->SetEnvelope(&a);
  sender.GetEnvelopes()->Add()->SetEnvelope(&b);
  const std::string bytes = Serialize(sender);
  EXPECT_EQ(Hex(bytes), Hex(Frame("B") + Frame("A") + Plain(sender)));

  // The receiver needs items for both markers, enabled or not.
  TROBinMessage receiver;
  TROMessageEnvelopeItem* ia = receiver.GetEnvelopes()->Add();
  ia->SetEnvelope(&a);
  ia->SetEnabled(false);
  TMemoryStream in;
  in.LoadFromString(bytes);
  // Reading stops at the outermost frame, B, before A's item is ever consulted.
  ExpectRaise<EROException>([&] { receiver.ReadFromStream(in); }, "B envelope isn't found");
  receiver.GetEnvelopes()->Add()->SetEnvelope(&b);
  // Reloaded so the second read starts from the original framed bytes.
  in.LoadFromString(bytes);
  receiver.ReadFromStream(in);
  EXPECT_EQ(receiver.GetInterfaceName(), "I");
  EXPECT_EQ(std::string(in.View()), Plain(sender));  // the stream itself is unwrapped in place
}

TEST(EnvelopeTest, ATransformingEnvelopeRoundTrips) {
  TROBinMessage sender;
  TXorEnvelope x;
  x.SetEnvelopeMarker("xor");
  sender.GetEnvelopes()->Add()->SetEnvelope(&x);
  const std::string bytes = Serialize(sender);
  std::string payload = Plain(sender);
  for (char& c : payload) c = static_cast<char>(c ^ 0x5A);
  EXPECT_EQ(bytes, Frame("xor") + payload);

  // The receiver uses a different envelope object; only the marker text has to match.
  TROBinMessage receiver;
  TXorEnvelope upper;
  upper.SetEnvelopeMarker("XOR");  // markers match without regard to case
  receiver.GetEnvelopes()->Add()->SetEnvelope(&upper);
  TMemoryStream in;
  in.LoadFromString(bytes);
  receiver.ReadFromStream(in);
  EXPECT_EQ(receiver.GetMessageName(), "O");
}

TEST(EnvelopeTest, MarkersAreCutToTheirLimitOrReplacedWhenEmpty) {
  TROMessageEnvelope e;
  EXPECT_EQ(e.GetEnvelopeMarker().size(), 38u);  // a GUID text by default
  e.SetEnvelopeMarker(std::string(300, 'm'));
  // A marker of 300 characters is cut to 255.
  EXPECT_EQ(e.GetEnvelopeMarker(), std::string(255, 'm'));
  // A two-byte character that would straddle the limit is dropped whole.
  e.SetEnvelopeMarker(std::string(254, 'm') + "\xC3\xA9");
  // 254 'm' plus the character's two bytes make 256; the character would take bytes 255 and 256,
  // so only the 254 'm' remain.
  EXPECT_EQ(e.MarkerUtf8(), std::string(254, 'm'));
  // An empty marker is replaced by a new braced GUID text.
  e.SetEnvelopeMarker("");
  EXPECT_EQ(e.GetEnvelopeMarker().size(), 38u);
  EXPECT_EQ(e.GetEnvelopeMarker().front(), '{');

  TROMessageEnvelopeItem item;
  // An item without an envelope reports a fixed placeholder as both marker and display name.
  EXPECT_EQ(item.GetEnvelopeMarker(), "[Unassigned]");
  EXPECT_EQ(item.DisplayName(), "[Unassigned]");
}

TEST(EnvelopeTest, StreamsThatAreNoFramesAreLeftForTheParser) {
  TROBinMessage m;
  TROMessageEnvelope e;
  e.SetEnvelopeMarker("");
  m.GetEnvelopes()->Add()->SetEnvelope(&e);
  // Neither input is treated as a frame: the first has a zero length, the second announces 10
  // marker bytes of which only 5 follow.
  for (const std::string& bytes : {std::string("ROENV") + B({0}),                // exactly 6 bytes
                                   std::string("ROENV") + B({10}) + "short"}) {  // marker cut short
    TMemoryStream s;
    s.LoadFromString(bytes);
    ProcessIncomingEnvelopes(m, s);
    EXPECT_EQ(std::string(s.View()), bytes);
    // Nothing is consumed either, so the parser can start at the first byte.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(EnvelopeTest, FrameErrors) {
  TROBinMessage m;
  m.GetEnvelopes()->Add();  // an item without envelope answers to "[Unassigned]"
  TMemoryStream s;
  s.LoadFromString(Frame("nobody") + "payload");
  // An unknown marker raises with the marker named in the text.
  ExpectRaise<EROException>([&] { ProcessIncomingEnvelopes(m, s); }, "nobody envelope isn't found");
  // The placeholder does match the unassigned item, but an item without an envelope cannot
  // transform the payload.
  s.LoadFromString(Frame("[Unassigned]") + "payload");
  ExpectRaise<EROException>([&] { ProcessIncomingEnvelopes(m, s); },
                            "[Unassigned] envelope can't be processed! TROMessageEnvelope should be assigned.");

  // A chain of tiny frames is not unwrapped without end.
  TROMessageEnvelope e;
  e.SetEnvelopeMarker("e");
  m.GetEnvelopes()->Add()->SetEnvelope(&e);
  std::string chain;
  // 1000 nested frames of 7 bytes each; unwrapping raises once the count passes 64 instead of
  // peeling every one.
  for (int i = 0; i < 1000; ++i) chain += Frame("e");
  s.LoadFromString(chain + "payload");
  ExpectRaise<EROException>([&] { ProcessIncomingEnvelopes(m, s); }, "More than 64 envelopes around one message");
}

TEST(EnvelopeTest, EventsFireInChainOrder) {
  std::vector<std::string> log;
  TROBinMessage m;
  TROMessageEnvelope a, b;
  a.SetEnvelopeMarker("A");
  b.SetEnvelopeMarker("B");
  // Each envelope logs its marker, the direction and the stream position whenever its events fire.
  for (TROMessageEnvelope* e : {&a, &b}) {
    e->BeforeEnvelopeProcessed = [&log, &m](TROMessageEnvelope* env, TStream& s, TROMessageEnvelopeMode mode,
                                            IROMessage* msg) {
      // The message handed to the events is the one whose collection holds the item.
      EXPECT_EQ(msg, static_cast<IROMessage*>(&m));
      log.push_back("before " + env->GetEnvelopeMarker() + (mode == memOutgoing ? " out @" : " in @") +
                    std::to_string(s.Position()));
    };
    e->AfterEnvelopeProcessed = [&log](TROMessageEnvelope* env, TStream& s, TROMessageEnvelopeMode mode, IROMessage*) {
      log.push_back("after " + env->GetEnvelopeMarker() + (mode == memOutgoing ? " out @" : " in @") +
                    std::to_string(s.Position()));
    };
    m.GetEnvelopes()->Add()->SetEnvelope(e);
  }
  m.OnBeforeProcessOutgoingEnvelopes = [&](TStream&) { log.push_back("message before out"); };
  m.OnAfterProcessOutgoingEnvelopes = [&](TStream&) { log.push_back("message after out"); };
  m.OnBeforeProcessIncomingEnvelopes = [&](TStream&) { log.push_back("message before in"); };
  m.OnAfterProcessIncomingEnvelopes = [&](TStream&) { log.push_back("message after in"); };
  m.OnWriteToStream = [&](TStream&) { log.push_back("write to stream"); };
  m.OnReadFromStream = [&](TStream&) { log.push_back("read from stream"); };
  const std::string bytes = Serialize(m);
  TMemoryStream in;
  in.LoadFromString(bytes);
  m.ReadFromStream(in);
  // Outgoing, the write handler runs before the envelopes, and A precedes B at position 0.
  // Incoming, B runs first as the outermost frame: its before-event comes at 7, just past its
  // header, its after-event at 0 because the unwrapped stream is rewound; the read handler comes
  // last.
  const std::vector<std::string> expected = {
      "write to stream", "message before out", "before A out @0",   "after A out @0",  "before B out @0",
      "after B out @0",  "message after out",  "message before in", "before B in @7",  "after B in @0",
      "before A in @7",  "after A in @0",      "message after in",  "read from stream"};
  EXPECT_EQ(log, expected);
}

TEST(EnvelopeTest, AnEnvelopeThatGoesAwayLeavesTheItemsThatReferToIt) {
  TROBinMessage m;
  auto e = std::make_unique<TROMessageEnvelope>();
  e->SetEnvelopeMarker("gone");
  TROMessageEnvelopeItem* item = m.GetEnvelopes()->Add();
  item->SetEnvelope(e.get());
  EXPECT_TRUE(item->GetEnabled());
  // Destroying the envelope notifies the message, which clears the item's pointer; the item then
  // counts as disabled and the output is plain.
  e.reset();
  EXPECT_EQ(item->GetEnvelope(), nullptr);
  EXPECT_FALSE(item->GetEnabled());
  EXPECT_EQ(Serialize(m), Plain(m));
}

TEST(EnvelopeTest, AssignCopiesMarkerEventsAndItems) {
  TROMessageEnvelope source;
  source.SetEnvelopeMarker("src");
  int calls = 0;
  source.BeforeEnvelopeProcessed = [&](TROMessageEnvelope*, TStream&, TROMessageEnvelopeMode, IROMessage*) { ++calls; };
  TROMessageEnvelope copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.GetEnvelopeMarker(), "src");
  TMemoryStream s;
  // The copied handler is the source's closure, so calling it through the copy increments the
  // source's counter.
  copy.BeforeEnvelopeProcessed(&copy, s, memOutgoing, nullptr);
  EXPECT_EQ(calls, 1);

  TROBinMessage a, b;
  TROMessageEnvelopeItem* item = a.GetEnvelopes()->Add();
  item->SetEnvelope(&source);
  item->SetEnabled(false);
  // Items are copied with the same envelope pointer and the same enabled flag.
  b.Assign(&a);
  ASSERT_EQ(b.GetEnvelopes()->Count(), 1);
  EXPECT_EQ(b.GetEnvelopes()->Items(0)->GetEnvelope(), &source);
  EXPECT_FALSE(b.GetEnvelopes()->Items(0)->GetEnabled());
  // Lookup by marker ignores case, so "SRC" finds the item whose envelope marker is "src".
  EXPECT_EQ(b.GetEnvelopes()->FindEnvelopeItem("SRC"), b.GetEnvelopes()->Items(0));
}

}  // namespace
