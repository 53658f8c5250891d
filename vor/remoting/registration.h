// Start-up registrations of the remote-call layer, called by vor/startup.cpp only.
//
// RegisterRemotingClasses adds, in this order: the message classes (TROBinMessage), the complex
// types (XsDateTime), the exception classes (EROUnknownType, EROMessageTooLarge,
// EROSessionNotFound, EROSessionExpired, SessionNotFoundException,
// SessionDoesNotHaveRequiredRolesException). UnregisterRemotingClasses empties the layer's
// registries (message, channel, complex-type and exception classes).
#pragma once

namespace vor {

void RegisterRemotingClasses();
void UnregisterRemotingClasses();

}  // namespace vor
