// Payload encryption of the transport channels: optional level-9 zlib compression, then one of four
// block ciphers, behind a 7-byte marker and a small header, so that a receiver tells an encoded
// payload from a plain one.
//
// Encoded layout (integers 32-bit little-endian):
//   "rorocks" | flags (bit 0 compressed, bit 1 enciphered) | method (only when enciphered) | body
// The body is the payload, or its length followed by a zlib stream of it when compressed; when
// enciphered, that body is enciphered as one piece (chaining mode 0, key-derived initial vector,
// nothing added). Neither compressed nor enciphered: the payload itself, without marker.
//
// Contract:
// - UnpackPayload treats its input as untrusted: a stream without the marker passes through
//   unchanged; unknown flag bits raise Exception "Invalid response type: Newer server?"; a method
//   without cipher raises Exception "OK, who forgot to create the cipher?"; a short header or a
//   compressed body that yields fewer bytes than announced raises EReadError "Stream read error";
//   corrupt or truncated zlib data raises EZDecompressionError with zlib's text. The announced
//   length is never used to reserve memory: output grows as data arrives.
// - An empty key text stands for the built-in default key; key texts are hexadecimal
//   (EROStringFormat "Input is not a valid Hexadecimal Format." otherwise).
// - Every stream gets a fresh cipher object: nothing is kept between streams.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vor/core/component.h"
#include "vor/core/stream.h"
#include "vor/crypto/stream_cipher.h"

namespace vor {

VOR_ENUM(TROEncryptionMethod, uint8_t, tetNone, tetDES, tetBlowfish, tetTwoFish, tetRijndael)

// A key text: hexadecimal digits, two per key byte.
using TROCryptoKey = std::string;

inline constexpr std::string_view kPayloadMarker = "rorocks";
inline constexpr std::string_view kDefaultCryptoKey =
    "A7C3E19B5D2F48066E1B93D7C4A5F0827B3E6D194C8A2F5E0D7B6C3A9E1F4285";
inline constexpr int kPayloadCompressionLevel = 9;

// The stream cipher of wire method `method` (1..4) keyed with `keyText` (the default key when
// empty); any other method raises Exception "OK, who forgot to create the cipher?".
std::unique_ptr<TROStreamCipher> CipherFor(int method, std::string_view keyText);
// The cipher class of wire method `method`, or null.
const TClass* CipherClassFor(int method);

// Encodes `source` from its position into `dest` at its position. An empty source writes nothing.
void PackPayload(TStream& source, TStream& dest, std::string_view keyText, bool compress, TROEncryptionMethod method);
// Decodes `source` from its position into `dest` (see the contract above).
void UnpackPayload(TStream& source, TStream& dest, std::string_view keyText);

// Sender, the stream as it was, and the stream to use instead (enters null; a stream set there
// is taken over and freed after use).
using TROEncryptionEvent = std::function<void(TObject* sender, TStream* originalStream, TStream*& processedStream)>;

class TROCustomEncryption : public TPersistent {
  VOR_CLASS(TROCustomEncryption, TPersistent)
  TROCustomEncryption() = default;
  ~TROCustomEncryption() override;

  TROEncryptionMethod EncryptionMethod = tetNone;
  TROCryptoKey EncryptionSendKey;
  TROCryptoKey EncryptionRecvKey;
  bool UseCompression = false;
  VOR_PUBLISHED(VOR_FIELD(EncryptionMethod, tetNone), VOR_FIELD(EncryptionSendKey), VOR_FIELD(EncryptionRecvKey),
                VOR_FIELD(UseCompression, false))

  void Assign(const TPersistent* source) override;

  // Encodes `source` (from its start) into `dest` at its position with the send key.
  void EncodeStream(TStream& source, TStream& dest);
  // Decodes `source` (from its position) with the receive key and appends the result to `dest`.
  void DecodeStream(TStream& source, TStream& dest);

 protected:
  // Hooks around the transform; a stream returned is used instead of the one given.
  virtual std::unique_ptr<TStream> BeforeEncryption(TStream& original);
  virtual std::unique_ptr<TStream> AfterDecryption(TStream& original);
};

class TROEncryption : public TROCustomEncryption {
  VOR_CLASS(TROEncryption, TROCustomEncryption)
  TROEncryption() = default;
  ~TROEncryption() override;

  TROEncryptionEvent OnBeforeEncryption;
  TROEncryptionEvent OnAfterDecryption;
  VOR_PUBLISHED(VOR_EVENT(OnBeforeEncryption), VOR_EVENT(OnAfterDecryption))

  // Copies method, keys, compression flag and (from another TROEncryption) both events.
  void Assign(const TPersistent* source) override;

 protected:
  std::unique_ptr<TStream> BeforeEncryption(TStream& original) override;
  std::unique_ptr<TStream> AfterDecryption(TStream& original) override;

 private:
  std::unique_ptr<TStream> Fire(const TROEncryptionEvent& event, TStream& original);
};

}  // namespace vor
