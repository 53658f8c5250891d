/*
 * Keeps the process-wide stack state in one StackState that is never freed and is guarded by a
 * single lock. IncUsage and DecUsage count network components: the first creates the TIdStack and
 * the last frees it. The socket library is started at most once, until ReleaseSocketLibrary cleans
 * it up when no user is left. Name resolution answers literal addresses directly and otherwise
 * asks the platform resolver or a test lookup. Socket failure reporting funnels through
 * CheckForSocketError and RaiseSocketError, which give a library binding failure precedence over
 * the numeric error.
 */
#include "vor/net/stack.h"

#include <memory>

#include "vor/core/strings.h"
#include "vor/net/exceptions.h"
#include "vor/platform/sync.h"
#include "vor/text/format.h"
#include "vor/text/ip_address.h"

namespace vor {

namespace {

struct StackState {
  platform::CriticalSection lock;
  int usage = 0;
  std::unique_ptr<TIdStack> stack;
  bool libraryStarted = false;
  TIdStack::NameLookup lookup;  // tests' replacement of the system's resolver
};

StackState& State() {
  static StackState* s = new StackState;  // lives to the end of the process: sockets may outlive statics
  return *s;
}

}  // namespace

TIdStack* TIdStack::Instance() {
  StackState& s = State();
  platform::ScopedLock g(s.lock);
  return s.stack.get();
}

void TIdStack::IncUsage() {
  StackState& s = State();
  platform::ScopedLock g(s.lock);
  // Only the change from 0 to 1 creates the stack; a start-up failure raises before the count is
  // raised, so usage stays 0 and the next IncUsage tries again.
  if (s.usage == 0) {
    if (!s.libraryStarted) {
      platform::SocketStartupFailure failure;
      if (!platform::SocketStartup(failure)) {
        if (failure.stackInitialization) throw EIdStackInitializationFailed("Winsock Initialization Error.");
        throw EIdWS2StubError(platform::LastSocketError(), failure.text);
      }
      s.libraryStarted = true;
    }
    s.stack = std::make_unique<TIdStack>();
  }
  ++s.usage;
}

void TIdStack::DecUsage() {
  StackState& s = State();
  platform::ScopedLock g(s.lock);
  // The guard keeps an extra DecUsage from driving the count below zero; the library stays started
  // when the stack is freed.
  if (s.usage > 0 && --s.usage == 0) s.stack.reset();
}

void TIdStack::ReleaseSocketLibrary() {
  StackState& s = State();
  platform::ScopedLock g(s.lock);
  // Does nothing while any component remains, so this call never cleans up under a live stack.
  if (s.libraryStarted && s.usage == 0) {
    platform::SocketCleanup();
    s.libraryStarted = false;
  }
}

void TIdStack::SetNameLookup(NameLookup lookup) {
  StackState& s = State();
  platform::ScopedLock g(s.lock);
  s.lookup = std::move(lookup);
}

TIdStack& GStack() {
  TIdStack* s = TIdStack::Instance();
  if (!s) throw EIdStackError("The socket stack is not available");
  return *s;
}

bool TIdStack::IsIP(const std::string& host) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    const std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool TIdStack::IsIPv6(const std::string& host) {
  return IsIPv6Address(StripHostBrackets(host));
}

std::string TIdStack::ResolveHost(const std::string& host) {
  // Literal forms return before any lookup and an empty host raises 11001 without one; the
  // platform call answers a single IPv4 address.
  if (SameText(host, "LOCALHOST")) return "127.0.0.1";
  if (IsIP(host)) return host;
  if (IsIPv6(host)) return std::string(StripHostBrackets(host));
  std::string ip;
  if (host.empty()) RaiseSocketError(11001);
  CheckForSocketError(platform::ResolveHostIPv4(host, ip));
  return ip;
}

std::vector<std::string> TIdStack::ResolveHostAll(const std::string& host) {
  if (SameText(host, "LOCALHOST")) return {"127.0.0.1"};
  if (IsIP(host)) return {host};
  if (IsIPv6(host)) return {std::string(StripHostBrackets(host))};
  if (host.empty()) RaiseSocketError(11001);
  // The lookup function is copied under the lock and called outside it, so the stack lock is not
  // held during a test lookup.
  TIdStack::NameLookup lookup;
  {
    StackState& s = State();
    platform::ScopedLock g(s.lock);
    lookup = s.lookup;
  }
  if (lookup) {
    std::vector<std::string> ips = lookup(host);
    if (ips.empty()) RaiseSocketError(11001);
    return ips;
  }
  std::vector<std::string> ips;
  CheckForSocketError(platform::ResolveHostAddresses(host, ips));
  return ips;
}

std::string TIdStack::SocketErrorMessage(int errorNumber) {
  return Format("Socket Error # %d\r\n%s", errorNumber, platform::SocketErrorText(errorNumber));
}

void TIdStack::RaiseSocketError(int errorNumber) {
  throw EIdSocketError(errorNumber, SocketErrorMessage(errorNumber));
}

// Answers 0 for any result other than -1. A failure raises EIdWS2StubError when a binding failure
// text is pending, otherwise answers the code when it is tolerated and raises it when not; a bind
// failing with 10048 and tolerated {10048} answers 10048.
int TIdStack::CheckForSocketError(int result, std::initializer_list<int> tolerated) {
  if (result != -1) return 0;
  const int code = platform::LastSocketError();
  const std::string binding = platform::TakeSocketBindingFailure();
  if (!binding.empty()) throw EIdWS2StubError(code, binding);
  for (int t : tolerated) {
    if (t == code) return code;
  }
  RaiseSocketError(code);
}

}  // namespace vor
