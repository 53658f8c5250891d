// Demo section: payload encryption. One request payload is packed and unpacked with each method,
// with and without compression, and the round trip is checked.
#include <iomanip>
#include <ostream>
#include <string>

#include "tools/vor/commands.h"
#include "vor/core/properties.h"
#include "vor/core/stream.h"
#include "vor/crypto/encryption.h"

namespace vortool {

bool DemoCrypto(std::ostream& out) {
  std::string payload;
  for (int i = 0; i < 40; ++i) payload += "RO107 request #" + std::to_string(i) + ": GetCustomer(ALFKI); ";
  out << "  payload: " << payload.size() << " bytes, key: the built-in default\n";
  bool ok = true;
  for (int m = vor::tetNone; m <= vor::tetRijndael; ++m) {
    const auto method = static_cast<vor::TROEncryptionMethod>(m);
    for (const bool compress : {false, true}) {
      if (method == vor::tetNone && !compress) continue;  // would be the payload itself
      vor::TROEncryption encryption;
      encryption.EncryptionMethod = method;
      encryption.UseCompression = compress;
      vor::TMemoryStream request, wire, reply;
      request.LoadFromString(payload);
      encryption.EncodeStream(request, wire);
      wire.SetPosition(0);
      encryption.DecodeStream(wire, reply);
      const std::string packed = wire.ReadAllFromStart();
      const bool same = reply.ReadAllFromStart() == payload;
      ok = ok && same;
      out << "  " << std::left << std::setw(12) << vor::GetEnumName(vor::TypeInfoOf<vor::TROEncryptionMethod>(), m)
          << (compress ? "compressed " : "           ") << std::right << std::setw(5) << packed.size()
          << " bytes, marker \"" << packed.substr(0, 7) << "\", round trip " << (same ? "OK" : "FAILED") << "\n";
    }
  }
  return ok;
}

}  // namespace vortool
