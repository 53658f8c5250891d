/*
 * Registers six string formats at crypto start-up: the base one, HEX, HEXL, MIME64, UU and XX;
 * UnregisterCryptoClasses hands their removal to UnregisterStringFormats.
 */
#include "vor/crypto/registration.h"

#include "vor/crypto/string_format.h"

namespace vor {

void RegisterCryptoClasses() {
  RegisterStringFormat(TROStringFormat::Instance());
  RegisterStringFormat(TROStringFormat_HEX::Instance());
  RegisterStringFormat(TROStringFormat_HEXL::Instance());
  RegisterStringFormat(TROStringFormat_MIME64::Instance());
  RegisterStringFormat(TROStringFormat_UU::Instance());
  RegisterStringFormat(TROStringFormat_XX::Instance());
}

void UnregisterCryptoClasses() {
  UnregisterStringFormats();
}

}  // namespace vor
