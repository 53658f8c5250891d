/*
 * Creates a cipher of the requested class in XorChain mode with RIPEMD-256 as its hash, keys it
 * from hex text, and lets the stream methods pass the rest of a source stream through that cipher.
 */
#include "vor/crypto/stream_cipher.h"

#include <algorithm>
#include <string>

#include "vor/core/stream.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/string_format.h"

namespace vor {

TROBaseCipher::TROBaseCipher(const TClass* cipherClass, std::string_view keyText) {
  if (!cipherClass || !cipherClass->InheritsFrom(TROCipher::StaticClass()) || cipherClass->IsAbstract()) {
    throw EROCipherException("Invalid cipher class");
  }
  cipher_ = static_cast<TROCipher*>(cipherClass->NewInstance());
  cipher_->SetMode(cmXorChain);
  cipher_->SetHashClass(&TROHash_RipeMD256::StaticClass());
  const TROStringFormat_HEX& hex = TROStringFormat_HEX::Instance();
  if (!hex.IsValidText(keyText, false)) {
    throw EROStringFormat::CreateFmt("Input is not a valid %s Format.", hex.FormatName());
  }
  std::string key = hex.FromText(keyText);
  // The key size comes from the text length, not the decoded length; for example a 6-character
  // text gives 3 bytes when MaxKeySize allows, and a short decode is padded with zero bytes.
  const auto size = std::min<std::size_t>(static_cast<std::size_t>(cipher_->MaxKeySize()), keyText.size() / 2);
  key.resize(std::max(size, key.size()), '\0');
  cipher_->Init(key.data(), static_cast<int>(size), nullptr);
  // Clears the decoded key copy once Init has taken it.
  SecureZero(key.data(), key.size());
}

TROBaseCipher::~TROBaseCipher() = default;

TROStreamCipher::~TROStreamCipher() = default;

void TROStreamCipher::EncryptRest(TStream& source, TStream& dest) {
  Cipher().CodeStreamData(&source, &dest, source.Size(), paEncode);
}

void TROStreamCipher::DecryptRest(TStream& source, TStream& dest) {
  // The count is the bytes left after the source's current position.
  Cipher().CodeStreamData(&source, &dest, source.Size() - source.Position(), paDecode);
}

}  // namespace vor
