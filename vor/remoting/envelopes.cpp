/*
 * Wraps and unwraps whole serialized messages in named frames. Outgoing, each enabled item in
 * collection order writes a header (signature, one length byte, UTF-8 marker) into a fresh memory
 * stream and lets its envelope append the transformed body. The result then replaces the message
 * stream, so each later item wraps the earlier ones. Incoming, headers are read from the front
 * repeatedly: each marker selects an item by case-insensitive lookup, and that item's envelope
 * unwraps the body into a memory stream that replaces the message. Markers are stored as UTF-8 and
 * shown in the system code page.
 */
#include "vor/remoting/envelopes.h"

#include <cstring>

#include "vor/core/guid.h"
#include "vor/core/strings.h"
#include "vor/remoting/message.h"
#include "vor/remoting/ro_exceptions.h"

namespace vor {

namespace {

constexpr char kFrameSignature[5] = {'R', 'O', 'E', 'N', 'V'};
constexpr std::size_t kMaxMarkerBytes = 255;

// Cuts UTF-8 text to at most kMaxMarkerBytes bytes, dropping whole characters from the end.
void CutToMarkerLength(std::string& utf8) {
  // Each pass drops trailing continuation bytes (10xxxxxx) and then their lead byte, so a
  // character goes as a whole. For example, 256 bytes ending in a 3-byte character are cut to 253.
  while (utf8.size() > kMaxMarkerBytes) {
    while (!utf8.empty() && (static_cast<uint8_t>(utf8.back()) & 0xC0) == 0x80) utf8.pop_back();
    if (!utf8.empty()) utf8.pop_back();
  }
}

void ReplaceContent(TStream& target, TMemoryStream& content) {
  // The target is truncated and rewound before copying, and rewound again afterwards so the next
  // stage reads from the start.
  target.SetSize(0);
  target.SetPosition(0);
  if (content.Size() > 0) target.CopyFrom(content, 0);
  target.SetPosition(0);
}

}  // namespace

// ---- TROMessageEnvelope ----

TROMessageEnvelope::TROMessageEnvelope(TComponent* aOwner) : TROComponent(aOwner) {
  marker_ = AnsiToUtf8(DefaultEnvelopeMarker());
}

std::string TROMessageEnvelope::GetEnvelopeMarker() const {
  return Utf8ToAnsi(marker_);
}

void TROMessageEnvelope::SetEnvelopeMarker(const std::string& aValue) {
  std::string utf8 = AnsiToUtf8(aValue);
  CutToMarkerLength(utf8);
  // An input that converts to nothing falls back to the default. It is cut again so the 255-byte
  // rule also holds for a default that a descendant returns.
  if (utf8.empty()) {
    utf8 = AnsiToUtf8(DefaultEnvelopeMarker());
    CutToMarkerLength(utf8);
  }
  marker_ = std::move(utf8);
}

std::string TROMessageEnvelope::DefaultEnvelopeMarker() const {
  return TGUID::NewGuid().ToString();
}

void TROMessageEnvelope::ProcessOutgoing(TStream& aSource, TStream& aDest, IROMessage*) {
  // Only the bytes from the current position on are copied, and nothing is written when the source
  // is at its end.
  const int64_t remaining = aSource.Size() - aSource.Position();
  if (remaining > 0) aDest.CopyFrom(aSource, remaining);
}

void TROMessageEnvelope::ProcessIncoming(TStream& aSource, TStream& aDest, IROMessage*) {
  const int64_t remaining = aSource.Size() - aSource.Position();
  if (remaining > 0) aDest.CopyFrom(aSource, remaining);
}

void TROMessageEnvelope::Assign(const TPersistent* source) {
  // Copies the handlers and the marker only; processInPlace_ is not copied, and sources of any
  // other class go to the base Assign.
  if (const auto* other = source ? source->As<TROMessageEnvelope>() : nullptr) {
    BeforeEnvelopeProcessed = other->BeforeEnvelopeProcessed;
    AfterEnvelopeProcessed = other->AfterEnvelopeProcessed;
    marker_ = other->marker_;
    return;
  }
  TROComponent::Assign(source);
}

// ---- TROMessageEnvelopeItem ----

TROMessageEnvelopeItem::TROMessageEnvelopeItem(TCollection* aCollection) : TCollectionItem(aCollection) {}

void TROMessageEnvelopeItem::SetEnvelope(TROMessageEnvelope* aValue) {
  envelope_ = aValue;
  // The message links the envelope, so an envelope that goes away clears this reference.
  if (auto* owner = Collection() ? Collection()->As<TROMessageEnvelopeCollection>() : nullptr) {
    if (owner->Message()) owner->Message()->EnvelopeAssigned(aValue);
  }
}

std::string TROMessageEnvelopeItem::GetEnvelopeMarker() const {
  // An item without an envelope reports "[Unassigned]". An incoming frame with that marker finds
  // the item and then fails with the "should be assigned" error.
  return envelope_ ? envelope_->GetEnvelopeMarker() : std::string("[Unassigned]");
}

void TROMessageEnvelopeItem::Assign(const TPersistent* source) {
  if (const auto* other = source ? source->As<TROMessageEnvelopeItem>() : nullptr) {
    enabled_ = other->enabled_;
    // Goes through SetEnvelope so the owning message is told about the new envelope.
    SetEnvelope(other->envelope_);
    return;
  }
  TCollectionItem::Assign(source);
}

// ---- TROMessageEnvelopeCollection ----

TROMessageEnvelopeCollection::TROMessageEnvelopeCollection(TROMessage* aMessage)
    : TOwnedCollection(aMessage, &TROMessageEnvelopeItem::StaticClass()), message_(aMessage) {}

TROMessageEnvelopeItem* TROMessageEnvelopeCollection::FindEnvelopeItem(std::string_view aMarker) const {
  for (int i = 0; i < Count(); ++i) {
    TROMessageEnvelopeItem* item = Items(i);
    if (SameText(item->GetEnvelopeMarker(), aMarker)) return item;
  }
  return nullptr;
}

// ---- the chains ----

void ProcessOutgoingEnvelopes(TROMessage& aMessage, TStream& aStream) {
  if (aMessage.OnBeforeProcessOutgoingEnvelopes) aMessage.OnBeforeProcessOutgoingEnvelopes(aStream);
  IROMessage* message = &aMessage;
  TROMessageEnvelopeCollection* items = aMessage.GetEnvelopes();
  // GetEnabled is false for items without an envelope, so envelope is never null below.
  for (int i = 0; items && i < items->Count(); ++i) {
    TROMessageEnvelopeItem* item = items->Items(i);
    if (!item->GetEnabled()) continue;
    TROMessageEnvelope* envelope = item->GetEnvelope();
    // Rewinds so the hook and the envelope see the whole current stream, including frames added by
    // earlier items.
    aStream.SetPosition(0);
    if (envelope->BeforeEnvelopeProcessed) envelope->BeforeEnvelopeProcessed(envelope, aStream, memOutgoing, message);
    TMemoryStream framed;
    const std::string& marker = envelope->MarkerUtf8();
    framed.WriteBuffer(kFrameSignature, 5);
    // The cast is exact because markers never exceed 255 bytes. For example, the marker "zip"
    // gives 5 + 1 + 3 = 9 header bytes before the body.
    const auto length = static_cast<uint8_t>(marker.size());
    framed.WriteBuffer(&length, 1);
    framed.WriteString(marker);
    envelope->ProcessOutgoing(aStream, framed, message);
    ReplaceContent(aStream, framed);
    if (envelope->AfterEnvelopeProcessed) envelope->AfterEnvelopeProcessed(envelope, aStream, memOutgoing, message);
    aStream.SetPosition(0);
  }
  if (aMessage.OnAfterProcessOutgoingEnvelopes) aMessage.OnAfterProcessOutgoingEnvelopes(aStream);
}

void ProcessIncomingEnvelopes(TROMessage& aMessage, TStream& aStream) {
  if (aMessage.OnBeforeProcessIncomingEnvelopes) aMessage.OnBeforeProcessIncomingEnvelopes(aStream);
  IROMessage* message = &aMessage;
  TROMessageEnvelopeCollection* items = aMessage.GetEnvelopes();
  // frames counts the frames already unwrapped. The check happens after the next header is read,
  // so the 65th frame throws.
  for (int frames = 0;; ++frames) {
    const int64_t start = aStream.Position();
    // More than 6 bytes must remain, so a bare 6-byte header with an empty marker and an empty
    // body is left unwrapped.
    if (aStream.Size() - start <= 6) break;
    uint8_t header[6];
    aStream.ReadBuffer(header, 6);
    // A wrong signature or a truncated marker rewinds to where the header began and leaves the
    // stream for the message parser.
    if (std::memcmp(header, kFrameSignature, 5) != 0 || aStream.Size() - aStream.Position() < header[5]) {
      aStream.SetPosition(start);
      break;
    }
    std::string marker(header[5], '\0');
    aStream.ReadBuffer(marker.data(), header[5]);
    // Converted to the system code page because FindEnvelopeItem compares against
    // GetEnvelopeMarker, which returns that form.
    const std::string name = Utf8ToAnsi(marker);
    if (frames >= kMaxEnvelopeFrames) {
      throw EROException::CreateFmt("More than %d envelopes around one message", kMaxEnvelopeFrames);
    }
    // The lookup ignores each item's Enabled flag.
    TROMessageEnvelopeItem* item = items ? items->FindEnvelopeItem(name) : nullptr;
    if (!item) throw EROException::CreateFmt("%s envelope isn't found", name);
    TROMessageEnvelope* envelope = item->GetEnvelope();
    if (!envelope) {
      throw EROException::CreateFmt("%s envelope can't be processed! TROMessageEnvelope should be assigned.", name);
    }
    // The body position is saved because the Before hook may move the stream, and it is restored
    // before unwrapping.
    const int64_t body = aStream.Position();
    if (envelope->BeforeEnvelopeProcessed) {
      envelope->BeforeEnvelopeProcessed(envelope, aStream, memIncoming, message);
      aStream.SetPosition(body);
    }
    TMemoryStream unwrapped;
    envelope->ProcessIncoming(aStream, unwrapped, message);
    ReplaceContent(aStream, unwrapped);
    if (envelope->AfterEnvelopeProcessed) envelope->AfterEnvelopeProcessed(envelope, aStream, memIncoming, message);
    // Rewinding lets the next pass look for another frame at the start of the unwrapped bytes,
    // which removes nested frames outermost first.
    aStream.SetPosition(0);
  }
  if (aMessage.OnAfterProcessIncomingEnvelopes) aMessage.OnAfterProcessIncomingEnvelopes(aStream);
}

}  // namespace vor
