// Rijndael (AES for 16-, 24- and 32-byte keys) on 16-byte blocks.
//
// Keys are zero-padded to the next of 16, 24 or 32 bytes; 10, 12 or 14 rounds follow from that
// size. The processor's AES instructions are used when the CPU has them (decided at run time);
// the portable table-driven code gives the same results everywhere else.
#pragma once

#include <cstdint>

#include "vor/crypto/protection.h"

namespace vor {

class TROCipher_Rijndael : public TROCipher {
  VOR_CLASS(TROCipher_Rijndael, TROCipher)
  TROCipher_Rijndael();
  ~TROCipher_Rijndael() override;

  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;

  // Whether this process can use the AES instructions.
  static bool HardwareAvailable();
  // Whether this object uses them; switching off forces the portable code (tests, benchmarks).
  bool UsesHardware() const { return useHardware_; }
  void SetHardwareAcceleration(bool enabled) { useHardware_ = enabled && HardwareAvailable(); }
  int Rounds() const { return ctx_.rounds; }

 protected:
  void KeySchedule(const uint8_t* key, int size) override;
  void EncryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) override;
  void DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) override;
  void XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;
  void XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;

 private:
  struct Context {
    // Round keys in byte order: for encryption, and for the equivalent inverse cipher (in the order
    // decryption uses them, the inner ones passed through InvMixColumns).
    alignas(16) uint8_t enc[15 * 16];
    alignas(16) uint8_t dec[15 * 16];
    int rounds;
  };
  Context ctx_{};
  bool useHardware_;
};

}  // namespace vor
