// Snefru (Merkle, 1990), version 2.5 with eight passes and a 256-bit digest: a 32-byte chaining
// value and 32 bytes of message, as big-endian words, through sixteen S-boxes; the last message block
// is completed with zero bytes and followed by a block holding the message length in bits.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/hash_block.h"
#include "vor/crypto/protection.h"

namespace vor {

class TROHash_Snefru : public TROHash {
  VOR_CLASS(TROHash_Snefru, TROHash)
  TROHash_Snefru();
  ~TROHash_Snefru() override;

  int DigestSize() const override { return 32; }
  int BlockSize() const override { return 32; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 8> state_{};
  hashing::BlockFeeder<32> feeder_;
  std::array<uint8_t, 32> digest_{};
};

}  // namespace vor
