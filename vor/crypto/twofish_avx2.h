// The AVX2 code paths of TROCipher_Twofish (internal): eight blocks per vector, the key-dependent
// tables read with gathers. Every function needs Available() to have answered true; `k` and `s`
// are the sub-keys and tables of TROCipher_Twofish's context. The functions work on whole groups
// of eight blocks only and answer how many blocks they coded (n rounded down to a multiple of 8);
// the caller codes the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vor::twofish_avx2 {

bool Available();
std::size_t DecryptBlocks(const uint32_t* k, const uint32_t (*s)[256], const uint8_t* src, uint8_t* dst, std::size_t n);
// Mode cmXorChain decoding; `fb` (16 bytes) is updated for the blocks coded.
std::size_t XorChainDecode(const uint32_t* k, const uint32_t (*s)[256], const uint8_t* src, uint8_t* dst, std::size_t n,
                           uint8_t* fb);

}  // namespace vor::twofish_avx2
