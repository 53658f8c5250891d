// Registration of the network client's component classes (called from vor/startup.cpp).
#pragma once

namespace vor {

void RegisterNetClasses();
// Unregisters them and releases the socket library when no network component is left.
void UnregisterNetClasses();

}  // namespace vor
