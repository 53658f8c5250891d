// HAVAL (Zheng, Pieprzyk and Seberry, 1992), version 1: 128-byte blocks of little-endian words,
// eight 32-bit state words, three, four or five passes, and a digest of 128 to 256 bits folded from
// the state. The pass count and the digest length are written into the padding, so every one of the
// fifteen variants has its own digests (HAVAL-160/4 is no cut of HAVAL-256/4).
//
// Every class hashes with five passes unless SetPasses says otherwise: five is the strongest of the
// published variants (the three-pass form has published collisions). SetPasses(3 or 4) gives the
// other published variants.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/hash_block.h"
#include "vor/crypto/protection.h"

namespace vor {

class TROHash_Haval : public TROHash {
  VOR_CLASS(TROHash_Haval, TROHash)
  ~TROHash_Haval() override;

  static constexpr int kDefaultPasses = 5;

  int DigestSize() const override { return digestBits_ / 8; }
  int BlockSize() const override { return 128; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override {
    return {digest_.data(), static_cast<std::size_t>(DigestSize())};
  }

  int Passes() const { return passes_; }
  // 3, 4 or 5 (EROProtection otherwise); starts a new digest.
  void SetPasses(int passes);

 protected:
  // `digestBits`: 128, 160, 192, 224 or 256.
  explicit TROHash_Haval(int digestBits);

 private:
  void Transform(const uint8_t* block);

  const int digestBits_;
  int passes_ = kDefaultPasses;
  std::array<uint32_t, 8> state_{};
  hashing::BlockFeeder<128> feeder_;
  std::array<uint8_t, 32> digest_{};
};

class TROHash_Haval256 : public TROHash_Haval {
  VOR_CLASS(TROHash_Haval256, TROHash_Haval)
  TROHash_Haval256() : TROHash_Haval(256) {}
};

class TROHash_Haval224 : public TROHash_Haval {
  VOR_CLASS(TROHash_Haval224, TROHash_Haval)
  TROHash_Haval224() : TROHash_Haval(224) {}
};

class TROHash_Haval192 : public TROHash_Haval {
  VOR_CLASS(TROHash_Haval192, TROHash_Haval)
  TROHash_Haval192() : TROHash_Haval(192) {}
};

class TROHash_Haval160 : public TROHash_Haval {
  VOR_CLASS(TROHash_Haval160, TROHash_Haval)
  TROHash_Haval160() : TROHash_Haval(160) {}
};

class TROHash_Haval128 : public TROHash_Haval {
  VOR_CLASS(TROHash_Haval128, TROHash_Haval)
  TROHash_Haval128() : TROHash_Haval(128) {}
};

}  // namespace vor
