// Base64: the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") with "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace vor {

// The Base64 text of `bytes`, on one line, padded with "=" to a multiple of four characters.
std::string Base64Encode(std::string_view bytes);

// How strict decoding is beyond the alphabet. Blanks (space, tab, CR, LF) are always skipped; "="
// is optional, at most two, and a character of the alphabet after it makes the text invalid.
enum class TBase64Rule {
  // The bits a partial last group leaves over must be zero; "=" need not complete the group.
  ZeroSpareBits,
  // "=", when present, must complete the last group to four characters; spare bits are ignored.
  PaddingCompletesGroup,
};

// Decodes `text` into `out` (which may be null to validate only; it is appended to otherwise).
// Answers false on invalid text; `out` may then hold part of the bytes.
bool Base64Decode(std::string_view text, std::string* out, TBase64Rule rule = TBase64Rule::ZeroSpareBits);

}  // namespace vor
