// Twofish on 16-byte blocks, as published (little-endian words). Keys are zero-padded to the next
// of 16, 24 or 32 bytes, as the algorithm prescribes for shorter keys; the key-dependent S-boxes
// are expanded into full tables at key set-up. Decryption of many blocks uses AVX2 when the CPU has
// it (decided at run time); the portable code gives the same results everywhere else.
#pragma once

#include <cstdint>

#include "vor/crypto/protection.h"

namespace vor {

class TROCipher_Twofish : public TROCipher {
  VOR_CLASS(TROCipher_Twofish, TROCipher)
  TROCipher_Twofish();
  ~TROCipher_Twofish() override;

  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;

  // Whether this process can use the AVX2 code.
  static bool HardwareAvailable();
  // Whether this object uses it; switching off forces the portable code (tests, benchmarks).
  bool UsesHardware() const { return useHardware_; }
  void SetHardwareAcceleration(bool enabled) { useHardware_ = enabled && HardwareAvailable(); }

 protected:
  void KeySchedule(const uint8_t* key, int size) override;
  void DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) override;
  void XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;
  void XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;

 private:
  struct Context {
    uint32_t k[40];      // whitening and round sub-keys
    uint32_t s[4][256];  // S-box of each input byte followed by its MDS column
  };
  Context ctx_{};
  bool useHardware_;
};

}  // namespace vor
