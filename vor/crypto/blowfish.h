// Blowfish on 8-byte blocks (halves in big-endian byte order), keys of 1 to 56 bytes with the
// published key schedule (the key bytes are cycled over the sub-key array). An empty key leaves the
// sub-key array as initialised.
#pragma once

#include <cstdint>

#include "vor/crypto/protection.h"

namespace vor {

class TROCipher_Blowfish : public TROCipher {
  VOR_CLASS(TROCipher_Blowfish, TROCipher)
  TROCipher_Blowfish();
  ~TROCipher_Blowfish() override;

  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;

 protected:
  void KeySchedule(const uint8_t* key, int size) override;
  void DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) override;
  void XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;
  void XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) override;

 private:
  struct Context {
    uint32_t p[18];
    uint32_t s[4][256];
  };
  Context ctx_{};
};

}  // namespace vor
