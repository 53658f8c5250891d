// SHA (the first Secure Hash Standard, FIPS 180, now called SHA-0) and SHA-1 (FIPS 180-1, RFC 3174):
// 20-byte digests over 64-byte blocks, big-endian words. The two differ only in SHA-1's one-bit
// rotation in the message expansion.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/hash_block.h"
#include "vor/crypto/protection.h"

namespace vor {

class TROHash_SHA : public TROHash {
  VOR_CLASS(TROHash_SHA, TROHash)
  TROHash_SHA();
  ~TROHash_SHA() override;

  int DigestSize() const override { return 20; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 protected:
  // SHA-1's rotation in the message expansion (off for SHA-0).
  explicit TROHash_SHA(bool rotateExpansion);

 private:
  void Transform(const uint8_t* block);

  const bool rotateExpansion_;
  std::array<uint32_t, 5> state_{};
  hashing::BlockFeeder<64> feeder_;
  std::array<uint8_t, 20> digest_{};
};

class TROHash_SHA1 : public TROHash_SHA {
  VOR_CLASS(TROHash_SHA1, TROHash_SHA)
  TROHash_SHA1() : TROHash_SHA(true) {}
};

}  // namespace vor
