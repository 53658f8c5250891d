// Start-up of the crypto layer: the string formats are registered by number (see vor/startup.cpp).
#pragma once

namespace vor {

void RegisterCryptoClasses();
void UnregisterCryptoClasses();

}  // namespace vor
