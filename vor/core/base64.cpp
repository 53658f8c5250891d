/*
 * Encodes bytes as standard padded Base64 and decodes it back using a 256-entry table, built at
 * compile time, that marks each byte as a digit value (0 to 63), a blank, a pad or invalid. The
 * decoder shifts six bits per character into an accumulator and writes three bytes for every four
 * characters. Once the text ends, it checks the partial last group against the chosen rule and
 * writes the one or two bytes that group carries.
 */
#include "vor/core/base64.h"

#include <array>
#include <cstdint>

namespace vor {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotBase64 = -1;
constexpr int8_t kBlank = -2;
constexpr int8_t kPad = -3;

// Non-negative entries are digit values; the three negative markers let the decoder sort a
// character with one lookup and a sign test.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kNotBase64;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kBlank;
  t['='] = kPad;
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.resize((bytes.size() + 2) / 3 * 4);
  char* o = out.data();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, which split into four 6-bit alphabet indices.
    const uint32_t n = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // Missing bytes count as zero. For "f" (0x66), n = 0x660000 gives indices 25 and 32, "Zg", and
    // then "==".
    uint32_t n = uint32_t{p[i]} << 16;
    if (left == 2) n |= uint32_t{p[i + 1]} << 8;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* out, TBase64Rule rule) {
  if (out) out->reserve(out->size() + text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int have = 0;  // characters of the current group
  int padding = 0;
  for (const char c : text) {
    const int8_t v = kDecode[static_cast<uint8_t>(c)];
    if (v >= 0) {
      // Once any "=" has been seen, a further alphabet character rejects the text.
      if (padding > 0) return false;  // data after padding
      acc = (acc << 6) | static_cast<uint32_t>(v);
      if (++have == 4) {
        if (out) {
          out->push_back(static_cast<char>(acc >> 16));
          out->push_back(static_cast<char>(acc >> 8));
          out->push_back(static_cast<char>(acc));
        }
        acc = 0;
        have = 0;
      }
    } else if (v == kPad) {
      ++padding;
    } else if (v != kBlank) {
      return false;
    }
  }
  // A lone leftover character holds 6 bits, too few for a byte.
  if (have == 1 || padding > 2) return false;
  if (rule == TBase64Rule::PaddingCompletesGroup) {
    // "Zg=" has 2 characters plus 1 pad, which makes 3, not 4, so it fails here.
    if (padding > 0 && have + padding != 4) return false;
  } else {
    // The bits left over by a partial group: 4 after two characters, 2 after three.
    const uint32_t spare = have == 2 ? 0xF : have == 3 ? 0x3 : 0;
    // "Zh==": 'h' is 33, and its low four bits 0001 are not zero, so it fails; 'g' (32) passes.
    if ((acc & spare) != 0) return false;
  }
  // Two characters hold 12 bits, of which the top 8 are the byte. Three hold 18 bits, which gives
  // bytes at shifts 10 and 2; the char cast keeps the low 8 bits.
  if (out && have == 2) out->push_back(static_cast<char>(acc >> 4));
  if (out && have == 3) {
    out->push_back(static_cast<char>(acc >> 10));
    out->push_back(static_cast<char>(acc >> 2));
  }
  return true;
}

}  // namespace vor
