// Tiger (Anderson and Biham, 1996): a 24-byte digest over 64-byte blocks of little-endian 64-bit
// words, three passes, the original padding (a 0x01 byte, zeros, the length in bits). The digest
// is the three state words, each stored least significant byte first (the order of the NESSIE
// vectors and of most tools; the authors' reference program prints each word as a big-endian
// number instead). The four S-boxes are generated once, by the procedure the authors published.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/hash_block.h"
#include "vor/crypto/protection.h"

namespace vor {

class TROHash_Tiger : public TROHash {
  VOR_CLASS(TROHash_Tiger, TROHash)
  TROHash_Tiger();
  ~TROHash_Tiger() override;

  int DigestSize() const override { return 24; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return digest_; }

 private:
  void Transform(const uint8_t* block);

  std::array<uint64_t, 3> state_{};
  hashing::BlockFeeder<64> feeder_;
  std::array<uint8_t, 24> digest_{};
};

}  // namespace vor
