// The RIPEMD family (Dobbertin, Bosselaers, Preneel): RIPEMD-128, -160, -256 and -320, 64-byte blocks
// of little-endian words through two parallel lines. RIPEMD-256 is the default hash of the ciphers'
// InitKey. The 256- and 320-bit forms keep the two lines apart (exchanging one word after each round)
// and are no stronger than the 128- and 160-bit ones; they only give longer digests.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/hash_block.h"
#include "vor/crypto/protection.h"

namespace vor {

class TROHash_RipeMD128 : public TROHash {
  VOR_CLASS(TROHash_RipeMD128, TROHash)
  TROHash_RipeMD128();
  ~TROHash_RipeMD128() override;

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

class TROHash_RipeMD160 : public TROHash {
  VOR_CLASS(TROHash_RipeMD160, TROHash)
  TROHash_RipeMD160();
  ~TROHash_RipeMD160() override;

  int DigestSize() const override { return 20; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 5> state_{};
  hashing::BlockFeeder<64> feeder_;
  std::array<uint8_t, 20> digest_{};
};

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
  hashing::BlockFeeder<64> feeder_;
  std::array<uint8_t, 32> digest_{};
};

class TROHash_RipeMD320 : public TROHash {
  VOR_CLASS(TROHash_RipeMD320, TROHash)
  TROHash_RipeMD320();
  ~TROHash_RipeMD320() override;

  int DigestSize() const override { return 40; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 10> state_{};
  hashing::BlockFeeder<64> feeder_;
  std::array<uint8_t, 40> digest_{};
};

}  // namespace vor
