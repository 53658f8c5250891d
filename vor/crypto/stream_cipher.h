// The stream adapter of the payload encryption: a cipher object of a given class keyed from a
// hexadecimal key text, enciphering or deciphering the rest of a stream in chaining mode 0.
//
// Contract:
// - The key is the key text converted from hexadecimal, cut or zero-filled to min(largest key,
//   text length div 2) bytes: separators in the text make the decoded bytes fewer than that size
//   and are replaced by zero bytes at the end. A text with a character the hexadecimal format
//   refuses raises EROStringFormat "Input is not a valid Hexadecimal Format.".
// - The initial vector is derived from the key, so equal keys give equal streams.
// - EncryptRest / DecryptRest start at the source's position and append at the destination's
//   position; the output has exactly the input's length.
#pragma once

#include <string_view>

#include "vor/crypto/protection.h"

namespace vor {

class TStream;

class TROBaseCipher : public TObject {
  VOR_CLASS(TROBaseCipher, TObject)
  // `cipherClass` must be a TROCipher descendant.
  TROBaseCipher(const TClass* cipherClass, std::string_view keyText);
  TROBaseCipher(const TROBaseCipher&) = delete;
  TROBaseCipher& operator=(const TROBaseCipher&) = delete;
  ~TROBaseCipher() override;

  TROCipher& Cipher() const { return *cipher_; }

 private:
  ComPtr<TROCipher> cipher_;
};

class TROStreamCipher : public TROBaseCipher {
  VOR_CLASS(TROStreamCipher, TROBaseCipher)
  using TROBaseCipher::TROBaseCipher;
  ~TROStreamCipher() override;

  void EncryptRest(TStream& source, TStream& dest);
  void DecryptRest(TStream& source, TStream& dest);
};

}  // namespace vor
