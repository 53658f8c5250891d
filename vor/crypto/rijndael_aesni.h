// The AES-instruction code paths of TROCipher_Rijndael (internal). Every function needs
// Available() to have answered true; round keys are laid out as in TROCipher_Rijndael's context.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vor::aesni {

bool Available();
void EncryptBlocks(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n);
void DecryptBlocks(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n);
void XorChainEncode(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n, uint8_t* fb);
void XorChainDecode(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n, uint8_t* fb);

}  // namespace vor::aesni
