/*
 * Implements the coding chain shared by protections, hashes and block ciphers. TROProtection
 * forwards StartCoding, CodePiece and FinishCoding to an optional next protection. Its stream,
 * memory, text and file helpers all reduce to one StartCoding, a series of CodePiece calls and one
 * FinishCoding, and FinishCoding still runs if a piece throws. TROHash maps that sequence onto
 * Init, Calc and Done. TROCipher keeps a vector, a feedback register and a scratch buffer of one
 * block each, plus a work area of the subclass. CodeBytes runs the block primitive in the selected
 * mode, and the feedback register carries the chaining state from one call to the next until
 * ResetFeedback restores it from the vector.
 */
#include "vor/crypto/protection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vor/core/properties.h"
#include "vor/core/stream.h"
#include "vor/core/strings.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/string_format.h"
#include "vor/platform/random.h"

namespace vor {

void SecureZero(void* data, std::size_t size) {
  // Writing through a volatile pointer makes each byte store observable, so the loop is kept even
  // when the buffer is never read again.
  volatile auto* p = static_cast<volatile uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

namespace {

void SecureFill(void* data, std::size_t size, uint8_t value) {
  volatile auto* p = static_cast<volatile uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = value;
}

// dest = a XOR b over n bytes, a word at a time.
inline void XorBytes(uint8_t* dest, const uint8_t* a, const uint8_t* b, std::size_t n) {
  // Eight bytes at a time through memcpy, which needs no alignment, then byte by byte for the
  // rest; for n=20 that is two 8-byte chunks and four single bytes. dest may equal a or b because
  // each chunk is loaded before it is stored.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(dest + i, &x, 8);
  }
  for (; i < n; ++i) dest[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace

// ---- TROProtection ----

TROProtection::~TROProtection() = default;

void TROProtection::SetProtection(TROProtection* protection) {
  // Walks the chain starting at the new protection. Reaching this object means linking would form
  // a loop in which forwarding never ends. Passing null skips the walk and clears the link.
  for (TROProtection* p = protection; p; p = p->protection_.Get()) {
    if (p == this) throw EROProtection("Circular Protection detected, Protection Object is invalid.");
  }
  protection_ = protection;
}

void TROProtection::StartCoding(TROProtectionAction action) {
  if (protection_) protection_->StartCoding(action);
}

void TROProtection::FinishCoding(TROProtectionAction action) {
  if (protection_) protection_->FinishCoding(action);
}

void TROProtection::CodePiece(void* data, int64_t count, TROProtectionAction action) {
  if (protection_) protection_->CodePiece(data, count, action);
}

void TROProtection::CodeStreamData(TStream* source, TStream* dest, int64_t size, TROProtectionAction action) {
  if (!source) return;
  if (!dest) dest = source;
  // A negative size means the whole source from its start, and a null dest means coding in place.
  if (size < 0) {
    size = source->Size();
    source->SetPosition(0);
  }
  StartCoding(action);
  try {
    // Read and write positions are tracked separately and set again before each access. This lets
    // source and dest be the same stream without the reads and writes moving each other.
    int64_t sourcePos = source->Position();
    int64_t destPos = dest->Position();
    alignas(16) uint8_t piece[kPieceSize];
    while (size > 0) {
      const int64_t want = std::min<int64_t>(size, kPieceSize);
      source->SetPosition(sourcePos);
      const int64_t got = source->Read(piece, want);
      // A read that returns nothing ends the run early, even if size is not yet used up.
      if (got <= 0) break;
      sourcePos += got;
      CodePiece(piece, got, action);
      // A compute action only observes the bytes, so nothing is written back. This is also why an
      // in-place file is opened read-only for paCompute.
      if (action != paCompute) {
        dest->SetPosition(destPos);
        dest->WriteBuffer(piece, got);
        destPos += got;
      }
      size -= got;
    }
    SecureZero(piece, sizeof piece);
  } catch (...) {
    // FinishCoding also runs on failure, so ciphers reset their feedback and chained protections
    // are told the run ended, before the exception is passed on.
    FinishCoding(action);
    throw;
  }
  FinishCoding(action);
}

void TROProtection::CodeMemory(void* data, int64_t count, TROProtectionAction action) {
  StartCoding(action);
  try {
    if (count > 0) CodePiece(data, count, action);
  } catch (...) {
    FinishCoding(action);
    throw;
  }
  FinishCoding(action);
}

std::string TROProtection::CodeText(std::string_view text, TROProtectionAction action, const TROStringFormat* format) {
  const TROStringFormat& fmt = format ? *format : TROStringFormat::Instance();
  std::string bytes;
  // For decoding, the text is checked and turned into bytes before coding. For encoding, the coded
  // bytes are turned into text afterwards. Any other action returns the coded bytes as they are.
  if (action == paDecode) {
    if (!fmt.IsValidText(text, false)) {
      throw EROStringFormat::CreateFmt("Input is not a valid %s Format.", fmt.FormatName());
    }
    bytes = fmt.FromText(text);
  } else {
    bytes.assign(text);
  }
  CodeMemory(bytes.data(), static_cast<int64_t>(bytes.size()), action);
  if (action == paEncode) {
    if (!fmt.IsValidText(bytes, true)) {
      throw EROStringFormat::CreateFmt("Input cannot be converted to %s Format.", fmt.FormatName());
    }
    return fmt.ToText(bytes);
  }
  return bytes;
}

void TROProtection::CodeFileData(const std::string& sourceFile, const std::string& destFile,
                                 TROProtectionAction action) {
  // An empty destination name, or one that matches the source, codes the file through a single
  // stream.
  const bool inPlace = destFile.empty() || SameText(sourceFile, destFile);
  if (inPlace) {
    TFileStream file(sourceFile, action == paCompute ? fmOpenRead : fmOpenReadWrite);
    CodeStreamData(&file, nullptr, -1, action);
    return;
  }
  TFileStream source(sourceFile, fmOpenRead);
  TFileStream dest(destFile, fmCreate);
  CodeStreamData(&source, &dest, -1, action);
}

// ---- TROHash ----

TROHash::~TROHash() = default;

std::string TROHash::CalcBuffer(const void* data, std::size_t size) {
  // Init first, so any data fed earlier and not completed is discarded.
  Init();
  Calc(data, size);
  Done();
  const auto digest = DigestKey();
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

void TROHash::StartCoding(TROProtectionAction action) {
  Init();
  TROProtection::StartCoding(action);
}

void TROHash::FinishCoding(TROProtectionAction action) {
  Done();
  TROProtection::FinishCoding(action);
}

void TROHash::CodePiece(void* data, int64_t count, TROProtectionAction action) {
  // Only actions in the action set are hashed; the count check keeps zero and negative counts away
  // from the size_t cast. The bytes are passed on unchanged.
  if (Actions().Contains(action) && count > 0) Calc(data, static_cast<std::size_t>(count));
  TROProtection::CodePiece(data, count, action);
}

// ---- TROCipher ----

TROCipher::TROCipher(int blockSize, int maxKeySize, void* workArea, std::size_t workSize)
    : blockSize_(blockSize),
      maxKeySize_(maxKeySize),
      workArea_(workArea),
      workSize_(workSize),
      hashClass_(&TROHash_RipeMD256::StaticClass()) {
  // These 0xFF fills are the same values Wipe leaves; CheckInitialized blocks coding until Init or
  // InitKey has run.
  vector_.fill(0xFF);
  feedback_.fill(0xFF);
}

TROCipher::~TROCipher() {
  SecureZero(vector_.data(), vector_.size());
  SecureZero(feedback_.data(), feedback_.size());
  SecureZero(buffer_.data(), buffer_.size());
  SecureZero(workArea_, workSize_);
}

void TROCipher::SetHashClass(const TClass* hashClass) {
  if (!hashClass || !hashClass->InheritsFrom(TROHash::StaticClass())) {
    hashClass = &TROHash_RipeMD256::StaticClass();
  }
  // The hash is dropped only when the class really changes; Hash() then creates one of the new
  // class on demand.
  if (hashClass != hashClass_) {
    hashClass_ = hashClass;
    hash_.Reset();
  }
}

TROHash& TROCipher::Hash() {
  if (!hash_) hash_ = static_cast<TROHash*>(hashClass_->NewInstance());
  return *hash_;
}

int TROCipher::BeginInit(int size) {
  initialized_ = false;
  initializedFromText_ = false;
  Wipe();
  // Clamps the requested key size: 40 with a maximum of 32 gives 32, and a negative size gives 0.
  // Wipe has already cleared the previous key material.
  return std::clamp(size, 0, maxKeySize_);
}

// Without a vector, the vector is an all-0xFF block enciphered under the new key, so KeySchedule
// must run first. A given vector must hold at least blockSize_ bytes. The feedback starts equal to
// the vector.
void TROCipher::EndInit(const void* vector) {
  const auto b = static_cast<std::size_t>(blockSize_);
  if (vector) {
    std::memcpy(vector_.data(), vector, b);
  } else {
    std::memset(vector_.data(), 0xFF, b);
    EncryptBlock(vector_.data());
  }
  std::memcpy(feedback_.data(), vector_.data(), b);
  initialized_ = true;
}

void TROCipher::Init(const void* key, int size, const void* vector) {
  size = BeginInit(size);
  KeySchedule(static_cast<const uint8_t*>(key), size);
  EndInit(vector);
}

void TROCipher::InitKey(std::string_view keyText, const void* vector) {
  TROHash& hash = Hash();
  // The key is the digest of the text, cut to maxKeySize_; for example a 32-byte digest with a
  // maximum of 16 keeps the first 16 bytes.
  std::string digest = hash.CalcBuffer(keyText.data(), keyText.size());
  const int size = std::min(maxKeySize_, static_cast<int>(digest.size()));
  Init(digest.data(), size, vector);
  SecureZero(digest.data(), digest.size());
  ResetFeedback();
  // Set after Init, because BeginInit clears this flag.
  initializedFromText_ = true;
}

void TROCipher::ResetFeedback() {
  const auto b = static_cast<std::size_t>(blockSize_);
  // When the feedback has moved away from the vector, the old feedback is kept in buffer_ and the
  // feedback restarts from the vector; when they are equal, nothing changes.
  if (std::memcmp(feedback_.data(), vector_.data(), b) != 0) {
    std::memcpy(buffer_.data(), feedback_.data(), b);
    std::memcpy(feedback_.data(), vector_.data(), b);
  }
}

void TROCipher::Wipe() {
  initialized_ = false;
  initializedFromText_ = false;
  // Each area is overwritten with 0xAA and then 0x55, and then left holding the constructor's
  // values: 0xFF for the vector and feedback, and zero for the buffer and work area.
  for (const uint8_t pattern : {uint8_t{0xAA}, uint8_t{0x55}}) {
    SecureFill(vector_.data(), vector_.size(), pattern);
    SecureFill(feedback_.data(), feedback_.size(), pattern);
    SecureFill(buffer_.data(), buffer_.size(), pattern);
    SecureFill(workArea_, workSize_, pattern);
  }
  SecureFill(vector_.data(), vector_.size(), 0xFF);
  SecureFill(feedback_.data(), feedback_.size(), 0xFF);
  SecureFill(buffer_.data(), buffer_.size(), 0x00);
  SecureFill(workArea_, workSize_, 0x00);
}

void TROCipher::CheckInitialized() const {
  if (!initialized_) {
    throw EROCipherException(Format("%s is not initialized, call Init() or InitKey() first.", ClassName()),
                             kCipherNotInitialized);
  }
}

void TROCipher::CheckWholeBlocks(int64_t count) const {
  if (count % blockSize_ != 0) {
    throw EROCipherException(Format("%s cannot code a partial block in mode %s.", ClassName(),
                                    GetEnumName(TypeInfoOf<TROCipherMode>(), mode_)),
                             kCipherPartialBlock);
  }
}

void TROCipher::StartCoding(TROProtectionAction action) {
  CheckInitialized();
  // Wiping mixes random bytes into the feedback so its output cannot be reproduced. Compute runs
  // keep the current feedback. Every other action restarts from the vector, so each run starts the
  // chain at the same point.
  if (action == paWipe) {
    uint8_t noise[kMaxBlockSize];
    platform::RandomBytes(noise, sizeof noise);
    XorBytes(feedback_.data(), feedback_.data(), noise, static_cast<std::size_t>(blockSize_));
  } else if (action != paCompute) {
    ResetFeedback();
  }
  TROProtection::StartCoding(action);
}

void TROCipher::FinishCoding(TROProtectionAction action) {
  if (action == paWipe) {
    uint8_t noise[kMaxBlockSize];
    platform::RandomBytes(noise, sizeof noise);
    XorBytes(feedback_.data(), feedback_.data(), noise, static_cast<std::size_t>(blockSize_));
  } else if (action != paCompute) {
    ResetFeedback();
  }
  TROProtection::FinishCoding(action);
}

void TROCipher::CodePiece(void* data, int64_t count, TROProtectionAction action) {
  // The order mirrors itself. Decoding deciphers first and hands plaintext to the next protection,
  // while other actions let the next protection act first and then encipher, so a chain decodes in
  // the reverse order of encoding. paReserved is passed on but never enciphered.
  const bool acts = Actions().Contains(action);
  if (action == paDecode) {
    if (acts) DecodeBytes(data, data, count);
    TROProtection::CodePiece(data, count, action);
    return;
  }
  TROProtection::CodePiece(data, count, action);
  if (acts && action != paReserved) EncodeBytes(data, data, count);
}

void TROCipher::EncodeBytes(const void* source, void* dest, int64_t count) {
  CodeBytes(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), count, true);
}

void TROCipher::DecodeBytes(const void* source, void* dest, int64_t count) {
  CodeBytes(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), count, false);
}

// Codes a tail shorter than a block with a keystream: the enciphered feedback is XORed into the
// data, and the whole keystream is then XORed into the feedback so the next call's keystream
// differs. Encoding and decoding are the same operation here.
void TROCipher::CodePartial(const uint8_t* source, uint8_t* dest, std::size_t count) {
  const auto b = static_cast<std::size_t>(blockSize_);
  std::memcpy(buffer_.data(), feedback_.data(), b);
  EncryptBlock(buffer_.data());
  XorBytes(dest, source, buffer_.data(), count);
  XorBytes(feedback_.data(), feedback_.data(), buffer_.data(), b);
}

void TROCipher::CodeBytes(const uint8_t* s, uint8_t* d, int64_t count, bool encode) {
  CheckInitialized();
  if (count <= 0) return;
  const auto b = static_cast<std::size_t>(blockSize_);
  const auto n = static_cast<std::size_t>(count);
  // For example n=20 with b=8 gives blocks=2 and whole=16. XorChain and CBC code the remaining 4
  // bytes through CodePartial, while ECB and the block MAC modes reject the count in
  // CheckWholeBlocks.
  const std::size_t blocks = n / b;
  const std::size_t whole = blocks * b;
  uint8_t* f = feedback_.data();
  uint8_t* t = buffer_.data();
  switch (mode_) {
    case cmXorChain:
      if (blocks) {
        if (encode) {
          XorChainEncode(s, d, blocks, f);
        } else {
          XorChainDecode(s, d, blocks, f);
        }
      }
      if (whole < n) CodePartial(s + whole, d + whole, n - whole);
      break;
    case cmCBC:
      for (std::size_t i = 0; i < whole; i += b) {
        if (encode) {
          // CBC encoding: t is the plaintext XOR the previous ciphertext; the result becomes both
          // the output and the next feedback.
          XorBytes(t, s + i, f, b);
          EncryptBlock(t);
          std::memcpy(f, t, b);
          std::memcpy(d + i, t, b);
        } else {
          // The ciphertext block is saved into the feedback before d+i is written. This keeps
          // in-place decoding correct when s and d are the same buffer.
          std::memcpy(t, s + i, b);
          DecryptBlock(t);
          XorBytes(t, t, f, b);
          std::memcpy(f, s + i, b);
          std::memcpy(d + i, t, b);
        }
      }
      if (whole < n) CodePartial(s + whole, d + whole, n - whole);
      break;
    case cmCFB8:
    case cmOFB8:
    case cmCFB8MAC:
      // One block encryption per byte. The register shifts left by one byte and takes a new last
      // byte: for CFB8 the ciphertext byte (out when encoding, in when decoding), for OFB8 the
      // keystream byte, and for the MAC mode the output byte, with d left untouched.
      for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(t, f, b);
        EncryptBlock(t);
        const uint8_t in = s[i];
        const uint8_t out = static_cast<uint8_t>(in ^ t[0]);
        std::memmove(f, f + 1, b - 1);
        if (mode_ == cmCFB8) {
          f[b - 1] = encode ? out : in;
          d[i] = out;
        } else if (mode_ == cmOFB8) {
          f[b - 1] = t[0];
          d[i] = out;
        } else {
          f[b - 1] = out;  // a MAC mode: only the feedback changes
        }
      }
      break;
    case cmECB:
      CheckWholeBlocks(count);
      if (encode) {
        EncryptBlocks(s, d, blocks);
      } else {
        DecryptBlocks(s, d, blocks);
      }
      break;
    case cmXorChainMAC:
      CheckWholeBlocks(count);
      // The same chain as XorChainEncode, but the ciphertext is thrown away and only the feedback,
      // which holds the code, advances.
      for (std::size_t i = 0; i < whole; i += b) {
        XorBytes(t, s + i, f, b);
        EncryptBlock(t);
        XorBytes(f, f, t, b);
      }
      break;
    case cmCBCMAC:
      CheckWholeBlocks(count);
      // The feedback becomes the encryption of feedback XOR block, so after the last block it
      // holds the code.
      for (std::size_t i = 0; i < whole; i += b) {
        XorBytes(f, s + i, f, b);
        EncryptBlock(f);
      }
      break;
  }
}

void TROCipher::EncryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  const auto b = static_cast<std::size_t>(blockSize_);
  for (std::size_t i = 0; i < blocks; ++i) {
    // Copying first lets the block primitive work in place on dest whether or not it is the same
    // buffer as source.
    if (dest != source) std::memcpy(dest + i * b, source + i * b, b);
    EncryptBlock(dest + i * b);
  }
}

void TROCipher::DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  const auto b = static_cast<std::size_t>(blockSize_);
  for (std::size_t i = 0; i < blocks; ++i) {
    if (dest != source) std::memcpy(dest + i * b, source + i * b, b);
    DecryptBlock(dest + i * b);
  }
}

void TROCipher::XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  const auto b = static_cast<std::size_t>(blockSize_);
  alignas(16) uint8_t t[kMaxBlockSize];
  for (std::size_t i = 0; i < blocks; ++i) {
    // Each ciphertext block is E(plaintext XOR fb), and fb is then XORed with that ciphertext. The
    // decoder reverses this as D(c) XOR fb, followed by fb ^= c.
    XorBytes(t, source + i * b, fb, b);
    EncryptBlock(t);
    XorBytes(fb, fb, t, b);
    std::memcpy(dest + i * b, t, b);
  }
}

void TROCipher::XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  // The chain value depends on the ciphertext only, so blocks are deciphered in groups first; the
  // group's ciphertext is kept aside because source and dest may be the same buffer.
  const auto b = static_cast<std::size_t>(blockSize_);
  constexpr std::size_t kGroupBytes = 768;  // a multiple of 8, 16 and 24
  alignas(16) uint8_t cipher[kGroupBytes];
  // With a 768-byte group, 8-byte blocks give 96 per group and 16-byte blocks give 48.
  const std::size_t perGroup = kGroupBytes / b;
  while (blocks > 0) {
    const std::size_t n = std::min(blocks, perGroup);
    // The ciphertext is copied aside because DecryptBlocks may overwrite source when it is the
    // same buffer as dest, and the chain update below still needs those ciphertext bytes.
    std::memcpy(cipher, source, n * b);
    DecryptBlocks(cipher, dest, n);
    for (std::size_t i = 0; i < n; ++i) {
      XorBytes(dest + i * b, dest + i * b, fb, b);
      XorBytes(fb, fb, cipher + i * b, b);
    }
    source += n * b;
    dest += n * b;
    blocks -= n;
  }
}

}  // namespace vor
