#include <cstdint>

#include "tests/support/socket_reset.h"

namespace vortest {

void CloseWithReset(vor::platform::SocketHandle s) {
  namespace plat = vor::platform;
  struct {
    uint16_t onoff, linger;  // Windows Sockets' LINGER
  } lin{1, 0};
  plat::SocketSetOption(s, plat::kSolSocket, plat::kSoLinger, &lin, sizeof lin);
  plat::SocketClose(s);
}

}  // namespace vortest
