/*
 * Fills and empties the remote-call layer's class registries: the binary message class, the
 * date-time complex type and a fixed list of exception classes. Both registration and removal walk
 * that same list, so the two stay in step.
 */
#include "vor/remoting/registration.h"

#include "vor/remoting/bin_message.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/ro_exceptions.h"

namespace vor {

namespace {

// The array ends with nullptr so callers loop until the sentinel instead of keeping a count; it is
// built on the first call and reused.
const TClass* const* StartupExceptionClasses() {
  static const TClass* const classes[] = {&EROUnknownType::StaticClass(),
                                          &EROMessageTooLarge::StaticClass(),
                                          &EROSessionNotFound::StaticClass(),
                                          &EROSessionExpired::StaticClass(),
                                          &SessionNotFoundException::StaticClass(),
                                          &SessionDoesNotHaveRequiredRolesException::StaticClass(),
                                          nullptr};
  return classes;
}

}  // namespace

void RegisterMessageClasses() {
  AddMessageClass(&TROBinMessage::StaticClass());
}

void RegisterRemotingTypes() {
  AddComplexTypeClass(&XsDateTime::StaticClass());
  for (const TClass* const* c = StartupExceptionClasses(); *c; ++c) AddExceptionClass(*c);
}

void UnregisterRemotingClasses() {
  // Takes away one entry per listed class, matching the single add in RegisterRemotingTypes; the
  // clear that follows also drops classes that other units added.
  for (const TClass* const* c = StartupExceptionClasses(); *c; ++c) RemoveExceptionClass(*c);
  ClearExceptionClasses();
  ClearComplexTypeClasses();
  ClearMessageAndChannelClasses();
}

}  // namespace vor
