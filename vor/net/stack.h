// TIdStack: the process-wide socket stack over the platform socket layer.
//
// The stack exists while at least one TIdComponent exists: the first one creates it, the last one
// frees it (an instance count under a process-wide lock). Creating it starts the socket library
// once per process; ReleaseSocketLibrary (library shutdown) cleans up when that start-up was done
// and no component is left.
//
// Every socket failure becomes an exception here, in one place: EIdSocketError with the Windows
// Sockets number and the message "Socket Error # %d\r\n%s", or EIdWS2StubError when the socket
// library itself could not be bound.
#pragma once

#include <initializer_list>
#include <string>

#include "vor/core/object.h"
#include "vor/platform/socket.h"

namespace vor {

class TIdStack : public TObject {
  VOR_CLASS(TIdStack, TObject)
  TIdStack() = default;

  // The stack, or nullptr when no network component exists.
  static TIdStack* Instance();
  static void IncUsage();
  static void DecUsage();
  // Cleans up the socket library at library shutdown (when started and unused).
  static void ReleaseSocketLibrary();

  // "LOCALHOST" (any case) is 127.0.0.1, a dotted IPv4 address is itself; anything else is looked
  // up by name. A failed lookup raises the socket error of the failure (11001: "Host not found.").
  std::string ResolveHost(const std::string& host);
  static bool IsIP(const std::string& host);

  // The error number of the calling thread's last failed socket call.
  static int WSGetLastError() { return platform::LastSocketError(); }
  // For a failed result (-1) raises the error unless its number is among `tolerated`; answers the
  // error number (0 when the result was no failure).
  static int CheckForSocketError(int result, std::initializer_list<int> tolerated = {});
  [[noreturn]] static void RaiseSocketError(int errorNumber);
  // The message of EIdSocketError for an error number.
  static std::string SocketErrorMessage(int errorNumber);
};

// The stack of the process; raises EIdStackError when no network component exists.
TIdStack& GStack();

}  // namespace vor
