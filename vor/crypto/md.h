// MD4 (RFC 1320) and MD5 (RFC 1321): 16-byte digests over 64-byte blocks, little-endian words.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/hash_block.h"
#include "vor/crypto/protection.h"

namespace vor {

// The feeder buffers input until 64 bytes are ready for Transform. Done writes digest_ and calls
// Init, so DigestKey returns the last completed digest until the next Done.
class TROHash_MD4 : public TROHash {
  VOR_CLASS(TROHash_MD4, TROHash)
  TROHash_MD4();
  ~TROHash_MD4() override;

  int DigestSize() const override { return 16; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  // The running chaining value, restored to the starting constants by Init.
  std::array<uint32_t, 4> state_{};
  hashing::BlockFeeder<64> feeder_;
  // Written only by Done, so it survives Init and Calc.
  std::array<uint8_t, 16> digest_{};
};

// Same structure as the MD4 class, but with MD5's four-round Transform.
class TROHash_MD5 : public TROHash {
  VOR_CLASS(TROHash_MD5, TROHash)
  TROHash_MD5();
  ~TROHash_MD5() override;

  int DigestSize() const override { return 16; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 4> state_{};
  hashing::BlockFeeder<64> feeder_;
  std::array<uint8_t, 16> digest_{};
};

}  // namespace vor
