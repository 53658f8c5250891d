// DES and the ciphers built from it: single DES, the three-key triple DES on an 8-byte block
// (encipher with the first key, decipher with the second, encipher with the third), and
// TROCipher_3TDES, the same three stages on a 24-byte block of three DES blocks whose middle bytes
// are exchanged between the stages. Keys shorter than the key buffer are zero-padded; parity bits
// are ignored.
#pragma once

#include <cstdint>

#include "vor/crypto/protection.h"

namespace vor {

namespace des {
// Round keys of one DES key: per round the key bits of the even and of the odd S-boxes.
struct KeySchedule {
  uint32_t k[32];
};
void MakeKeySchedule(const uint8_t key[8], KeySchedule& ks);
// One 64-bit block (big-endian: byte 0 in the top bits).
uint64_t Encrypt(const KeySchedule& ks, uint64_t block);
uint64_t Decrypt(const KeySchedule& ks, uint64_t block);
}  // namespace des

class TROCipher_1DES : public TROCipher {
  VOR_CLASS(TROCipher_1DES, TROCipher)
  TROCipher_1DES();
  ~TROCipher_1DES() override;
  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;

 protected:
  void KeySchedule(const uint8_t* key, int size) override;

 private:
  des::KeySchedule ks_{};
};

class TROCipher_3DES : public TROCipher {
  VOR_CLASS(TROCipher_3DES, TROCipher)
  TROCipher_3DES();
  ~TROCipher_3DES() override;
  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;

 protected:
  void KeySchedule(const uint8_t* key, int size) override;
  void XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;

 private:
  des::KeySchedule ks_[3]{};
};

class TROCipher_3TDES : public TROCipher {
  VOR_CLASS(TROCipher_3TDES, TROCipher)
  TROCipher_3TDES();
  ~TROCipher_3TDES() override;
  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;

 protected:
  void KeySchedule(const uint8_t* key, int size) override;
  void EncryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) override;
  void DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) override;
  void XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;

 private:
  des::KeySchedule ks_[3]{};
};

}  // namespace vor
