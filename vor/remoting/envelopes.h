// Message envelopes: named transforms applied to a whole serialized message.
//
// On sending, every enabled item of a message's Envelopes wraps the finished bytes in a frame
//   "ROENV"  N (one byte, 0..255)  marker (N bytes, UTF-8)  the envelope's output
// (the first enabled item makes the innermost frame). On receiving, frames are recognised at the
// start of the stream and unwrapped outermost first by the item whose envelope carries the
// frame's marker (case-insensitive; enabled or not). The base envelope passes the bytes through
// unchanged; descendants override ProcessOutgoing/ProcessIncoming.
//
// Contract:
// - A stream that does not start with a complete frame header is left alone for the message
//   parser. An unknown marker raises EROException "%s envelope isn't found"; an item without an
//   envelope "%s envelope can't be processed! TROMessageEnvelope should be assigned.".
// - At most kMaxEnvelopeFrames frames are unwrapped from one message (each unwrapping rewrites
//   the stream, so an endless chain of tiny frames must not cost quadratic time).
// - An envelope that is destroyed drops out of every item that refers to it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vor/core/component.h"
#include "vor/core/stream.h"
#include "vor/remoting/interfaces.h"
#include "vor/remoting/ro_component.h"

namespace vor {

class TROMessage;
class TROMessageEnvelope;

VOR_ENUM(TROMessageEnvelopeMode, uint8_t, memOutgoing, memIncoming)

using TROMessageEnvelopeProcessed = std::function<void(TROMessageEnvelope* AMessageEnvelope, TStream& AStream,
                                                       TROMessageEnvelopeMode aMode, IROMessage* AMessage)>;

inline constexpr int kMaxEnvelopeFrames = 64;

class TROMessageEnvelope : public TROComponent {
  VOR_CLASS(TROMessageEnvelope, TROComponent)
  explicit TROMessageEnvelope(TComponent* aOwner = nullptr);

  // The marker in the system code page. Setting takes the UTF-8 form, cut to at most 255 bytes at
  // a character boundary; an empty marker becomes DefaultEnvelopeMarker().
  std::string GetEnvelopeMarker() const;
  void SetEnvelopeMarker(const std::string& aValue);
  // The marker as it travels (UTF-8, 0..255 bytes).
  const std::string& MarkerUtf8() const { return marker_; }

  // Appends to aDest the bytes of aSource from its position to its end (the frame header is
  // already in aDest). A descendant must leave aDest holding its complete output.
  virtual void ProcessOutgoing(TStream& aSource, TStream& aDest, IROMessage* aMessage);
  // Sees aSource positioned just after the frame header; the base copies the rest.
  virtual void ProcessIncoming(TStream& aSource, TStream& aDest, IROMessage* aMessage);
  // A new random GUID in its text form.
  virtual std::string DefaultEnvelopeMarker() const;

  void Assign(const TPersistent* source) override;

  TROMessageEnvelopeProcessed BeforeEnvelopeProcessed;
  TROMessageEnvelopeProcessed AfterEnvelopeProcessed;
  bool ProcessInPlace() const { return processInPlace_; }

  VOR_PUBLISHED(VOR_PROPERTY(EnvelopeMarker, GetEnvelopeMarker, SetEnvelopeMarker))

 private:
  std::string marker_;
  bool processInPlace_ = true;
};

class TROMessageEnvelopeCollection;

class TROMessageEnvelopeItem : public TCollectionItem {
  VOR_CLASS(TROMessageEnvelopeItem, TCollectionItem)
  explicit TROMessageEnvelopeItem(TCollection* aCollection = nullptr);

  TROMessageEnvelope* GetEnvelope() const { return envelope_; }
  void SetEnvelope(TROMessageEnvelope* aValue);
  // True only when the flag is set and an envelope is assigned.
  bool GetEnabled() const { return enabled_ && envelope_ != nullptr; }
  void SetEnabled(bool aValue) { enabled_ = aValue; }
  // The envelope's marker, or "[Unassigned]".
  std::string GetEnvelopeMarker() const;
  std::string DisplayName() const override { return GetEnvelopeMarker(); }
  void Assign(const TPersistent* source) override;

  VOR_PUBLISHED(VOR_PROPERTY(Envelope, GetEnvelope, SetEnvelope), VOR_PROPERTY(Enabled, GetEnabled, SetEnabled, true),
                VOR_READONLY(EnvelopeMarker, GetEnvelopeMarker))

 private:
  friend class TROMessage;
  TROMessageEnvelope* envelope_ = nullptr;
  bool enabled_ = true;
};

class TROMessageEnvelopeCollection : public TOwnedCollection {
  VOR_CLASS(TROMessageEnvelopeCollection, TOwnedCollection)
  explicit TROMessageEnvelopeCollection(TROMessage* aMessage);

  TROMessage* Message() const { return message_; }
  TROMessageEnvelopeItem* Items(int anIndex) const { return ItemAs<TROMessageEnvelopeItem>(anIndex); }
  TROMessageEnvelopeItem* Add() { return static_cast<TROMessageEnvelopeItem*>(TCollection::Add()); }
  // The first item whose marker equals aMarker without regard to case, or none.
  TROMessageEnvelopeItem* FindEnvelopeItem(std::string_view aMarker) const;

 private:
  TROMessage* message_;
};

// The two chains, run by TROMessage::WriteToStream and TROMessage::ReadFromStream on the whole
// serialized message (positions are left at 0).
void ProcessOutgoingEnvelopes(TROMessage& aMessage, TStream& aStream);
void ProcessIncomingEnvelopes(TROMessage& aMessage, TStream& aStream);

}  // namespace vor
