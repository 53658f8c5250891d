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

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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

  // "LOCALHOST" (any case) is 127.0.0.1, a dotted IPv4 address is itself, an IPv6 address (with or
  // without the brackets of a URL) is itself without brackets; anything else is looked up by name:
  // ResolveHost answers the first IPv4 address, ResolveHostAll every address, IPv4 and IPv6, in
  // the system resolver's order. A failed lookup raises the socket error of the failure (11001:
  // "Host not found.").
  std::string ResolveHost(const std::string& host);
  std::vector<std::string> ResolveHostAll(const std::string& host);
  // Tests: answers ResolveHostAll's lookups by name in place of the system's resolver while set
  // (an empty answer is "Host not found."); an empty function restores the system's.
  using NameLookup = std::function<std::vector<std::string>(const std::string& host)>;
  static void SetNameLookup(NameLookup lookup);
  // A dotted IPv4 address.
  static bool IsIP(const std::string& host);
  // An IPv6 address, bare or in brackets ("::1", "[::1]").
  static bool IsIPv6(const std::string& host);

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
