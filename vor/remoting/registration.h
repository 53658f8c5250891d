// Start-up registrations of the remote-call layer, called by vor/startup.cpp only. Start-up calls
// them around the channel classes: RegisterMessageClasses (TROBinMessage), then the channel layer's
// classes, then RegisterRemotingTypes: the complex types (XsDateTime) and the exception classes
// (EROUnknownType, EROMessageTooLarge, EROSessionNotFound, EROSessionExpired,
// SessionNotFoundException, SessionDoesNotHaveRequiredRolesException), in this order.
// UnregisterRemotingClasses empties the layer's registries (message, channel, complex-type and
// exception classes).
#pragma once

namespace vor {

void RegisterMessageClasses();
void RegisterRemotingTypes();
void UnregisterRemotingClasses();

}  // namespace vor
