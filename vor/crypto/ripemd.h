// RIPEMD-256: the default hash of the ciphers' InitKey (a 32-byte digest, as published).
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/protection.h"

namespace vor {

class TROHash_RipeMD256 : public TROHash {
  VOR_CLASS(TROHash_RipeMD256, TROHash)
  TROHash_RipeMD256();
  ~TROHash_RipeMD256() override;

  int DigestSize() const override { return 32; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
  std::array<uint8_t, 32> digest_{};
};

}  // namespace vor
