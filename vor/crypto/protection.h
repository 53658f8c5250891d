// Byte-processing objects: the protection base, hashes and block ciphers with their chaining modes.
//
// A protection processes bytes in place, piece by piece, between StartCoding and FinishCoding.
// Protections can be chained: each passes the pieces it sees on to the next one (a cipher hands on
// the plain bytes: before enciphering, after deciphering). Protections are reference counted
// (TInterfacedObject); hold them in ComPtr.
//
// Contract:
// - A chain never loops: SetProtection refuses an object that would lead back to this one with
//   EROProtection "Circular Protection detected, Protection Object is invalid.".
// - CodeStreamData reads and writes through one 4096-byte piece buffer; the pieces of one run are
//   coded by separate calls that carry the cipher's feedback across, so a block size that does not
//   divide 4096 ends every piece in a trailing partial block.
// - A cipher codes nothing until keyed (Init or InitKey): EncodeBytes, DecodeBytes and StartCoding
//   raise EROCipherException (code 3) "<class> is not initialized, call Init() or InitKey() first.".
// - Coding never adds or removes bytes: the output of every mode has the input's length. Modes that
//   cannot code a trailing partial block (cmECB, cmXorChainMAC, cmCBCMAC) refuse such input before
//   touching any state (EROCipherException code 4).
// - Cipher objects are not thread-safe; give each stream its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vor/core/exceptions.h"
#include "vor/core/interfaces.h"
#include "vor/core/typeinfo.h"

namespace vor {

class TStream;
class TROStringFormat;

VOR_DECLARE_EXCEPTION(EROProtection, Exception);

class EROCipherException : public Exception {
  VOR_EXCEPTION(EROCipherException, Exception)
  using Exception::Exception;
  EROCipherException(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode = 0;
};

// EROCipherException codes.
inline constexpr int kCipherNotInitialized = 3;
inline constexpr int kCipherPartialBlock = 4;

// What a coding run does with the bytes (numbers as passed).
VOR_ENUM(TROProtectionAction, uint8_t, paEncode, paDecode, paReserved, paCompute, paWipe)
using TROProtectionActions = TSet<TROProtectionAction>;

class TROProtection : public TInterfacedObject {
  VOR_CLASS(TROProtection, TInterfacedObject)
  TROProtection() = default;
  ~TROProtection() override;

  static constexpr int kPieceSize = 4096;
  static constexpr TROProtectionActions kAllActions{paEncode, paDecode, paReserved, paCompute, paWipe};

  // The chained protection (holds a reference), or none.
  TROProtection* Protection() const { return protection_.Get(); }
  void SetProtection(TROProtection* protection);
  TROProtectionActions Actions() const { return actions_; }
  void SetActions(TROProtectionActions actions) { actions_ = actions; }

  virtual void StartCoding(TROProtectionAction action);
  virtual void FinishCoding(TROProtectionAction action);
  // Processes `count` bytes in place; the base only passes them on to the chained protection.
  virtual void CodePiece(void* data, int64_t count, TROProtectionAction action);

  // Codes `size` bytes of `source` from its position into `dest` at its position (dest may be
  // null: `source` is overwritten). A negative size codes the whole source from its start.
  // Nothing is written for paCompute.
  void CodeStreamData(TStream* source, TStream* dest, int64_t size, TROProtectionAction action);
  void CodeMemory(void* data, int64_t count, TROProtectionAction action);
  // Decoding converts `text` from `format` to bytes first; encoding converts the result to
  // `format`. A null format copies bytes unchanged.
  std::string CodeText(std::string_view text, TROProtectionAction action, const TROStringFormat* format);
  // Codes a file into another; an empty destination, or one that names the source (compared
  // case-insensitively), codes the source file in place.
  void CodeFileData(const std::string& sourceFile, const std::string& destFile, TROProtectionAction action);

 private:
  ComPtr<TROProtection> protection_;
  TROProtectionActions actions_ = kAllActions;
};

// ---- hashes ----

class TROHash : public TROProtection {
  VOR_CLASS(TROHash, TROProtection)
  ~TROHash() override;

  virtual int DigestSize() const = 0;
  // Bytes the compression function takes at a time (HMAC's block size).
  virtual int BlockSize() const { return 64; }
  virtual void Init() = 0;
  virtual void Calc(const void* data, std::size_t size) = 0;
  // Completes the digest; DigestKey() holds it until the next Init.
  virtual void Done() = 0;
  virtual std::span<const uint8_t> DigestKey() const = 0;

  // Init, Calc, Done over one buffer; answers the digest bytes.
  std::string CalcBuffer(const void* data, std::size_t size);

  // A hashing run: StartCoding initialises, every piece in the action set is hashed and passed
  // on unchanged, FinishCoding completes the digest.
  void StartCoding(TROProtectionAction action) override;
  void FinishCoding(TROProtectionAction action) override;
  void CodePiece(void* data, int64_t count, TROProtectionAction action) override;
};

// ---- ciphers ----

VOR_ENUM(TROCipherMode, uint8_t, cmXorChain, cmCBC, cmCFB8, cmOFB8, cmECB, cmXorChainMAC, cmCBCMAC, cmCFB8MAC)

class TROCipher : public TROProtection {
  VOR_CLASS(TROCipher, TROProtection)
  ~TROCipher() override;

  static constexpr int kMaxBlockSize = 32;

  int BlockSize() const { return blockSize_; }
  int MaxKeySize() const { return maxKeySize_; }
  // Size of the key schedule work area.
  std::size_t WorkAreaSize() const { return workSize_; }

  TROCipherMode Mode() const { return mode_; }
  void SetMode(TROCipherMode mode) { mode_ = mode; }
  // The hash class of InitKey: a TROHash descendant; TROHash_RipeMD256 by default and in place of
  // null or a class that is no hash.
  const TClass* HashClass() const { return hashClass_; }
  void SetHashClass(const TClass* hashClass);
  // The hash object, created on first use.
  TROHash& Hash();

  // Keys the cipher with the first `size` bytes of `key` (cut to MaxKeySize). `vector` is
  // BlockSize bytes of initial vector, or null for the key-derived one (the block of 0xFF bytes
  // enciphered with the new key).
  void Init(const void* key, int size, const void* vector);
  // Keys the cipher with the digest of `keyText` (HashClass), cut to MaxKeySize.
  void InitKey(std::string_view keyText, const void* vector);
  // The two halves of Init, for ciphers keyed by other means: BeginInit wipes the cipher and
  // answers the size clamped to 0..MaxKeySize; EndInit sets the vector and marks the cipher keyed.
  int BeginInit(int size);
  void EndInit(const void* vector);

  void EncodeBytes(const void* source, void* dest, int64_t count);
  void DecodeBytes(const void* source, void* dest, int64_t count);
  // The published algorithm on one block of BlockSize bytes, in place.
  virtual void EncryptBlock(void* block) = 0;
  virtual void DecryptBlock(void* block) = 0;

  // Starts the next run from the vector again (the last feedback moves to the buffer).
  void ResetFeedback();
  // Forgets the key: overwrites vector, feedback, buffer and work area.
  void Wipe();

  bool Initialized() const { return initialized_; }
  bool InitializedFromText() const { return initializedFromText_; }
  std::span<const uint8_t> Vector() const { return {vector_.data(), static_cast<std::size_t>(blockSize_)}; }
  std::span<const uint8_t> Feedback() const { return {feedback_.data(), static_cast<std::size_t>(blockSize_)}; }
  std::span<const uint8_t> Buffer() const { return {buffer_.data(), static_cast<std::size_t>(blockSize_)}; }

  void StartCoding(TROProtectionAction action) override;
  void FinishCoding(TROProtectionAction action) override;
  void CodePiece(void* data, int64_t count, TROProtectionAction action) override;

 protected:
  // `workArea` is the descendant's key schedule storage (overwritten by Wipe).
  TROCipher(int blockSize, int maxKeySize, void* workArea, std::size_t workSize);

  // The algorithm's key schedule over `size` (already clamped) key bytes.
  virtual void KeySchedule(const uint8_t* key, int size) = 0;

  // Bulk forms the hot paths use; `source` and `dest` may be the same buffer. Descendants override
  // them to avoid a call per block or to work on several blocks at once.
  virtual void EncryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks);
  virtual void DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks);
  // Mode cmXorChain over whole blocks with the feedback `fb` (BlockSize bytes, updated).
  virtual void XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb);
  virtual void XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb);

 private:
  void CheckInitialized() const;
  void CheckWholeBlocks(int64_t count) const;
  // The trailing partial block of the chaining modes: dest = source XOR E(F), F ^= E(F).
  void CodePartial(const uint8_t* source, uint8_t* dest, std::size_t count);
  void CodeBytes(const uint8_t* source, uint8_t* dest, int64_t count, bool encode);

  const int blockSize_;
  const int maxKeySize_;
  void* workArea_;
  std::size_t workSize_;
  TROCipherMode mode_ = cmXorChain;
  const TClass* hashClass_;
  ComPtr<TROHash> hash_;
  alignas(16) std::array<uint8_t, kMaxBlockSize> vector_{};
  alignas(16) std::array<uint8_t, kMaxBlockSize> feedback_{};
  alignas(16) std::array<uint8_t, kMaxBlockSize> buffer_{};
  bool initialized_ = false;
  bool initializedFromText_ = false;
};

// Overwrites memory in a way the compiler keeps.
void SecureZero(void* data, std::size_t size);

}  // namespace vor
