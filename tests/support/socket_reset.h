// Closing a socket with a reset instead of an orderly shutdown, as a peer that drops a connection
// does. The linger option's value has the system's own layout: socket_reset_posix.cpp and
// socket_reset_win32.cpp give it.
#pragma once

#include "vor/platform/socket.h"

namespace vortest {

void CloseWithReset(vor::platform::SocketHandle s);

}  // namespace vortest
