/*
 * Implements the payload encoding. PackPayload writes the marker, a flags word and, when
 * enciphering, a method word, then the body. When a cipher follows compression, the length and
 * zlib stream go to a memory stream first so the cipher enciphers them as one piece. UnpackPayload
 * reverses this: it passes unmarked input through, checks the flags, deciphers (into memory when
 * inflation follows) and inflates in chunks bounded by the announced length. TROCustomEncryption
 * wraps both with its send and receive keys and virtual hooks, and TROEncryption routes those
 * hooks to event handlers and owns the streams they return.
 */
#include "vor/crypto/encryption.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "vor/core/byte_order.h"
#include "vor/core/zlib_stream.h"
#include "vor/crypto/blowfish.h"
#include "vor/crypto/des.h"
#include "vor/crypto/rijndael.h"
#include "vor/crypto/twofish.h"

namespace vor {
namespace {

// Flag bits of the header word; UnpackPayload rejects a flags word with any other bit set.
constexpr uint32_t kFlagCompressed = 1;
constexpr uint32_t kFlagEnciphered = 2;

// Header integers are little-endian whatever the host order, e.g. 1000 is written as e8 03 00 00.
void WriteU32(TStream& s, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  s.WriteBuffer(b, 4);
}

// A short read is left to ReadBuffer; the tests expect a header cut short to raise EReadError
// "Stream read error".
uint32_t ReadU32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return LoadLE32(b);
}

// Copies the rest of `source` to `dest`.
void CopyRest(TStream& source, TStream& dest) {
  // The guard copies nothing when the position is already at or past the end.
  const int64_t rest = source.Size() - source.Position();
  if (rest > 0) dest.CopyFrom(source, rest);
}

[[noreturn]] void RaiseNoCipher() {
  throw Exception("OK, who forgot to create the cipher?");
}

}  // namespace

// Maps wire methods 1..4 to cipher classes; tetDES selects the 24-byte-block triple DES, not
// single DES, and tetNone or any other value gives null.
const TClass* CipherClassFor(int method) {
  switch (method) {
    case tetDES:
      return &TROCipher_3TDES::StaticClass();
    case tetBlowfish:
      return &TROCipher_Blowfish::StaticClass();
    case tetTwoFish:
      return &TROCipher_Twofish::StaticClass();
    case tetRijndael:
      return &TROCipher_Rijndael::StaticClass();
    default:
      return nullptr;
  }
}

// A method without class raises before any key text is looked at; an empty key text is replaced by
// kDefaultCryptoKey.
std::unique_ptr<TROStreamCipher> CipherFor(int method, std::string_view keyText) {
  const TClass* cls = CipherClassFor(method);
  if (!cls) RaiseNoCipher();
  return std::make_unique<TROStreamCipher>(cls, keyText.empty() ? kDefaultCryptoKey : keyText);
}

void PackPayload(TStream& source, TStream& dest, std::string_view keyText, bool compress, TROEncryptionMethod method) {
  // Tests the whole size, not the bytes left, and returns before the marker, so an empty source
  // produces no output for any method.
  if (source.Size() == 0) return;
  const int m = method;
  // With neither step the bytes go out raw, without a marker, and the receiver's pass-through
  // gives them back unchanged.
  if (!compress && m == 0) {
    CopyRest(source, dest);
    return;
  }
  // The cipher is built (and the key checked) before anything is written, so a bad method or key
  // leaves `dest` untouched.
  std::unique_ptr<TROStreamCipher> cipher;
  if (m != 0) cipher = CipherFor(m, keyText);
  const int64_t payloadSize = source.Size() - source.Position();
  // The length word has 32 bits, so a larger compressed payload cannot be announced; it is refused
  // while `dest` is still untouched.
  if (compress && payloadSize > int64_t{std::numeric_limits<uint32_t>::max()}) {
    throw Exception::CreateFmt("A payload of %d bytes is too large to compress", payloadSize);
  }

  // With a cipher the body starts at offset 15 (7 marker + 4 flags + 4 method); compression alone
  // starts the length word at 11.
  dest.WriteBuffer(kPayloadMarker.data(), static_cast<int64_t>(kPayloadMarker.size()));
  WriteU32(dest, (compress ? kFlagCompressed : 0) | (m != 0 ? kFlagEnciphered : 0));
  if (m != 0) WriteU32(dest, static_cast<uint32_t>(m));

  std::unique_ptr<TMemoryStream> compressed;
  // With a cipher the length and zlib stream are buffered so EncryptRest sees them as one body;
  // without one they go straight to `dest`.
  if (compress) {
    TStream* target = &dest;
    if (m != 0) {
      compressed = std::make_unique<TMemoryStream>();
      target = compressed.get();
    }
    WriteU32(*target, static_cast<uint32_t>(payloadSize));
    ZCompressStream(source, *target, kPayloadCompressionLevel);
    target->SetPosition(0);
  }
  // Without compression the cipher reads `source` from its current position; no padding is added,
  // so the body keeps the payload's length.
  if (cipher) cipher->EncryptRest(compressed ? *compressed : source, dest);
}

void UnpackPayload(TStream& source, TStream& dest, std::string_view keyText) {
  // Kept so an unmarked stream can be rewound and copied whole, including the bytes read as a
  // candidate marker.
  const int64_t start = source.Position();
  char marker[7];
  // Read rather than ReadBuffer, so input shorter than 7 bytes, such as "rorock", counts as
  // unmarked instead of failing.
  if (source.Read(marker, 7) != 7 || std::memcmp(marker, kPayloadMarker.data(), 7) != 0) {
    source.SetPosition(start);
    CopyRest(source, dest);
    return;
  }
  const uint32_t flags = ReadU32(source);
  if ((flags & ~(kFlagCompressed | kFlagEnciphered)) != 0) {
    throw Exception("Invalid response type: Newer server?");
  }
  int m = 0;
  // Only the lowest byte counts: 260 reads as 4 (Rijndael), and 256 as 0, which treats the body as
  // not enciphered despite the flag.
  if (flags & kFlagEnciphered) m = static_cast<int>(ReadU32(source) & 0xFF);
  // A header without body yields no output.
  if (source.Position() >= source.Size()) return;
  const bool compressed = (flags & kFlagCompressed) != 0;

  TStream* body = &source;
  std::unique_ptr<TMemoryStream> deciphered;
  if (m != 0) {
    const std::unique_ptr<TROStreamCipher> cipher = CipherFor(m, keyText);
    TStream* out = &dest;
    if (compressed) {
      deciphered = std::make_unique<TMemoryStream>();
      // Reserved from the enciphered byte count, which deciphering keeps, not from the announced
      // length.
      deciphered->Reserve(source.Size() - source.Position());
      out = deciphered.get();
    }
    cipher->DecryptRest(source, *out);
    // Rewinds so inflation reads the deciphered length word first; when nothing is compressed,
    // `dest` itself ends up rewound.
    out->SetPosition(0);
    body = out;
  } else if (!compressed) {
    CopyRest(source, dest);
    return;
  }
  if (!compressed) return;

  // The announced length only bounds the output; memory grows with the bytes actually inflated.
  int64_t left = ReadU32(*body);
  TDecompressionStream inflater(*body);
  // At most 64 KiB and no more than announced: 5000 gives a 5000-byte buffer, 0xFFFFFFFF gives
  // 65536; with 0 announced the buffer is empty and the loop is skipped.
  std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(left, 64 * 1024)));
  while (left > 0) {
    const int64_t n = inflater.Read(chunk.data(), std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    // A read of zero means the zlib data ended before the announced count; corrupt data raises
    // from the inflater itself.
    if (n <= 0) throw EReadError("Stream read error");
    dest.WriteBuffer(chunk.data(), n);
    left -= n;
  }
  dest.SetPosition(0);
}

// ---- TROCustomEncryption ----

TROCustomEncryption::~TROCustomEncryption() = default;

// Copies only from another TROCustomEncryption or a subclass; null and unrelated objects go to the
// base Assign, which the tests show raises EConvertError.
void TROCustomEncryption::Assign(const TPersistent* source) {
  if (const auto* other = source ? source->As<TROCustomEncryption>() : nullptr) {
    EncryptionMethod = other->EncryptionMethod;
    EncryptionSendKey = other->EncryptionSendKey;
    EncryptionRecvKey = other->EncryptionRecvKey;
    UseCompression = other->UseCompression;
    return;
  }
  TPersistent::Assign(source);
}

void TROCustomEncryption::EncodeStream(TStream& source, TStream& dest) {
  const std::unique_ptr<TStream> processed = BeforeEncryption(source);
  TStream& input = processed ? *processed : source;
  // Rewound whichever stream is used, so encoding always starts at the start even when a hook
  // returns a stream positioned at its end.
  input.SetPosition(0);
  PackPayload(input, dest, EncryptionSendKey, UseCompression, EncryptionMethod);
}

void TROCustomEncryption::DecodeStream(TStream& source, TStream& dest) {
  // Decodes into a temporary so AfterDecryption sees the whole plaintext; a stream returned by the
  // hook is freed when `processed` goes out of scope.
  TMemoryStream plain;
  UnpackPayload(source, plain, EncryptionRecvKey);
  const std::unique_ptr<TStream> processed = AfterDecryption(plain);
  dest.CopyFrom(processed ? *processed : plain, 0);
}

// The default hooks return null, meaning the given stream is used as is.
std::unique_ptr<TStream> TROCustomEncryption::BeforeEncryption(TStream&) {
  return nullptr;
}
std::unique_ptr<TStream> TROCustomEncryption::AfterDecryption(TStream&) {
  return nullptr;
}

// ---- TROEncryption ----

TROEncryption::~TROEncryption() = default;

void TROEncryption::Assign(const TPersistent* source) {
  TROCustomEncryption::Assign(source);
  // Reached only if the base Assign did not raise; events come only from another TROEncryption, so
  // a TROCustomEncryption source leaves them as they are.
  if (const auto* other = source->As<TROEncryption>()) {
    OnBeforeEncryption = other->OnBeforeEncryption;
    OnAfterDecryption = other->OnAfterDecryption;
  }
}

// No handler or a handler that leaves `processed` null gives null, so the caller keeps the
// original stream.
std::unique_ptr<TStream> TROEncryption::Fire(const TROEncryptionEvent& event, TStream& original) {
  if (!event) return nullptr;
  TStream* processed = nullptr;
  event(this, &original, processed);
  // A handler that hands back the stream it was given keeps it: it is not ours to free.
  if (processed == &original) return nullptr;
  // A different stream set by the handler is owned from here on and freed by the caller's
  // unique_ptr.
  return std::unique_ptr<TStream>(processed);
}

std::unique_ptr<TStream> TROEncryption::BeforeEncryption(TStream& original) {
  return Fire(OnBeforeEncryption, original);
}

std::unique_ptr<TStream> TROEncryption::AfterDecryption(TStream& original) {
  return Fire(OnAfterDecryption, original);
}

}  // namespace vor
