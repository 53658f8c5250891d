// TROMAC: HMAC (RFC 2104, FIPS 198-1) over any hash class of the framework -- RIPEMD-256 unless
// SetHashClass names another, as for the ciphers' InitKey. As a protection it computes the code of
// the bytes it codes and passes them on unchanged: StartCoding starts a code under the current key,
// every piece of an action in the action set is taken in, FinishCoding completes the code, which
// DigestKey then holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vor/crypto/protection.h"

namespace vor {

class TROMAC : public TROProtection {
  VOR_CLASS(TROMAC, TROProtection)
  TROMAC();
  ~TROMAC() override;

  // A TROHash descendant (null or a class that is no hash selects TROHash_RipeMD256); starts a new
  // code and keeps the key.
  const TClass* HashClass() const { return hashClass_; }
  void SetHashClass(const TClass* hashClass);
  TROHash& Hash() { return *hash_; }

  // Sets the key (any length; a key longer than the hash's block is hashed first) and starts a
  // new code. The key is empty until set.
  void Init(const void* key, std::size_t size);
  // Starts a new code under the current key.
  void Reset();
  void Calc(const void* data, std::size_t size);
  // Completes the code; DigestKey holds it until the next one is completed.
  void Done();
  int DigestSize() const { return hash_->DigestSize(); }
  std::span<const uint8_t> DigestKey() const { return digest_; }

  // Reset, Calc, Done over one buffer; answers the code's bytes.
  std::string CalcBuffer(const void* data, std::size_t size);

  void StartCoding(TROProtectionAction action) override;
  void FinishCoding(TROProtectionAction action) override;
  void CodePiece(void* data, int64_t count, TROProtectionAction action) override;

 private:
  // Derives blockKey_ from key_ for the current hash.
  void PrepareKey();

  const TClass* hashClass_;
  ComPtr<TROHash> hash_;
  std::vector<uint8_t> key_;       // as given
  std::vector<uint8_t> blockKey_;  // as HMAC uses it: hashed when longer than a block, zero-padded to one
  std::vector<uint8_t> digest_;
};

}  // namespace vor
