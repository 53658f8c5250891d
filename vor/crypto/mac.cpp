/*
 * Computes HMAC over a hash object created from a class. PrepareKey turns key_ into a block-sized
 * blockKey_. Reset starts the inner hash with blockKey_ XOR 0x36. Calc feeds data into that inner
 * hash. Done hashes blockKey_ XOR 0x5C followed by the inner digest, stores the result in digest_
 * and calls Reset again. Changing the key or the hash class also re-derives blockKey_ and
 * restarts, so any code in progress is dropped. As a protection, StartCoding, CodePiece and
 * FinishCoding map onto Reset, Calc and Done before passing on to the chained protection.
 */
#include "vor/crypto/mac.h"

#include <algorithm>

#include "vor/crypto/ripemd.h"

namespace vor {

// hashClass_ is null only until SetHashClass(nullptr) replaces it with the RIPEMD-256 default and
// creates the hash.
TROMAC::TROMAC() : hashClass_(nullptr) {
  SetHashClass(nullptr);
}

TROMAC::~TROMAC() {
  SecureZero(key_.data(), key_.size());
  SecureZero(blockKey_.data(), blockKey_.size());
}

void TROMAC::SetHashClass(const TClass* hashClass) {
  if (!hashClass || !hashClass->InheritsFrom(TROHash::StaticClass())) {
    hashClass = &TROHash_RipeMD256::StaticClass();
  }
  // The instance comes from the class registry. If it turns out not to be a TROHash, it is deleted
  // and the call throws before hashClass_ and hash_ are touched, so the previous hash stays in
  // use.
  TObject* made = hashClass->NewInstance();
  auto* hash = dynamic_cast<TROHash*>(made);
  if (!hash) {
    delete made;
    throw EROProtection::CreateFmt("%s cannot be created as the hash of a MAC.", std::string(hashClass->ClassName()));
  }
  hashClass_ = hashClass;
  hash_ = hash;
  PrepareKey();
  Reset();
}

void TROMAC::Init(const void* key, std::size_t size) {
  SecureZero(key_.data(), key_.size());
  const auto* p = static_cast<const uint8_t*>(key);
  key_.assign(p, p + size);
  PrepareKey();
  Reset();
}

void TROMAC::PrepareKey() {
  const auto block = static_cast<std::size_t>(hash_->BlockSize());
  SecureZero(blockKey_.data(), blockKey_.size());
  blockKey_.assign(block, 0);
  if (key_.size() > block) {
    // A key longer than a block is replaced by its digest, copied to the front and zero-padded.
    // For example, a 100-byte key under a 64-byte-block hash with a 32-byte digest gives 32 digest
    // bytes followed by 32 zeros.
    std::string digest = hash_->CalcBuffer(key_.data(), key_.size());
    std::copy_n(digest.begin(), std::min(digest.size(), block), blockKey_.begin());
    SecureZero(digest.data(), digest.size());
  } else {
    std::copy(key_.begin(), key_.end(), blockKey_.begin());
  }
}

void TROMAC::Reset() {
  std::vector<uint8_t> pad(blockKey_);
  for (auto& b : pad) b ^= 0x36;
  hash_->Init();
  hash_->Calc(pad.data(), pad.size());
  SecureZero(pad.data(), pad.size());
}

void TROMAC::Calc(const void* data, std::size_t size) {
  hash_->Calc(data, size);
}

void TROMAC::Done() {
  hash_->Done();
  const auto inner = hash_->DigestKey();
  // inner is only a view of the hash's digest. It is copied because the outer Init, Calc and Done
  // below run on the same hash object.
  std::vector<uint8_t> innerDigest(inner.begin(), inner.end());
  std::vector<uint8_t> pad(blockKey_);
  for (auto& b : pad) b ^= 0x5C;
  hash_->Init();
  hash_->Calc(pad.data(), pad.size());
  hash_->Calc(innerDigest.data(), innerDigest.size());
  hash_->Done();
  SecureZero(pad.data(), pad.size());
  const auto outer = hash_->DigestKey();
  digest_.assign(outer.begin(), outer.end());
  // Restarting here means the next Calc belongs to a new code under the same key, while digest_
  // keeps this one.
  Reset();
}

std::string TROMAC::CalcBuffer(const void* data, std::size_t size) {
  Reset();
  Calc(data, size);
  Done();
  return std::string(reinterpret_cast<const char*>(digest_.data()), digest_.size());
}

void TROMAC::StartCoding(TROProtectionAction action) {
  Reset();
  TROProtection::StartCoding(action);
}

void TROMAC::FinishCoding(TROProtectionAction action) {
  Done();
  TROProtection::FinishCoding(action);
}

void TROMAC::CodePiece(void* data, int64_t count, TROProtectionAction action) {
  if (Actions().Contains(action) && count > 0) Calc(data, static_cast<std::size_t>(count));
  TROProtection::CodePiece(data, count, action);
}

}  // namespace vor
