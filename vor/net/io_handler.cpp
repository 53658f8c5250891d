/*
 * Connects a client socket and moves its bytes. ConnectClient resolves the peer (the SOCKS server
 * when one is set) to all addresses and tries them in turn through ConnectAddress. ConnectAddress
 * connects directly or, with a timeout or an anti-freeze, through TimedConnect, which runs the
 * blocking connect on a TIdConnectThread and waits on its Done event. After a connect,
 * SocksNegotiate speaks the SOCKS 4/4A or 5 handshake over the same socket using SocksSend and
 * SocksRead. Everything acts on the one TIdSocketHandle in binding_, which Readable, Recv and Send
 * check before use.
 */
#include "vor/net/io_handler.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "vor/core/thread.h"
#include "vor/net/anti_freeze.h"
#include "vor/net/exceptions.h"
#include "vor/net/stack.h"
#include "vor/platform/sync.h"
#include "vor/text/ip_address.h"

namespace vor {

void TIdSocksInfo::Assign(const TPersistent* source) {
  // Copies all six fields only from another TIdSocksInfo; any other source goes to the base class.
  if (const auto* src = source ? source->As<TIdSocksInfo>() : nullptr) {
    Host = src->Host;
    Port = src->Port;
    Version = src->Version;
    Authentication = src->Authentication;
    Username = src->Username;
    Password = src->Password;
    return;
  }
  TPersistent::Assign(source);
}

namespace {

// Runs the blocking connect of a timed connect. Errors 10004, 10009 and 10038 mean the waiting
// thread gave up and shut the socket under it; any other failure is kept for the waiting thread.
class TIdConnectThread : public TThread {
  VOR_CLASS(TIdConnectThread, TThread)
  TIdConnectThread(TIdSocketHandle& binding, std::string ip, int port)
      : binding_(binding), ip_(std::move(ip)), port_(port) {
    // The connect starts as soon as the object exists, and the destructor joins the thread, so
    // every exit from TimedConnect, thrown or not, waits for it.
    Start();
  }
  ~TIdConnectThread() override { WaitFor(); }

  // Set by Execute once the connect returns, whether it succeeded or not; TimedConnect waits on
  // it.
  platform::Event Done{true, false};
  // Empty after a success or a given-up connect; otherwise TimedConnect raises it as
  // EIdConnectException.
  std::string ExceptionMessage;

 protected:
  void Execute() override {
    const int rc = binding_.Connect(ip_, port_);
    if (rc == -1) {
      const int code = platform::LastSocketError();
      const std::string binding = platform::TakeSocketBindingFailure();
      // A binding failure reported by the platform takes precedence over the socket error code.
      if (!binding.empty()) {
        ExceptionMessage = binding;
      } else if (code != 10004 && code != 10009 && code != 10038) {
        ExceptionMessage = TIdStack::SocketErrorMessage(code);
      }
    }
    Done.Set();
  }

 private:
  TIdSocketHandle& binding_;
  std::string ip_;
  int port_;
};

// A failure that concerns one address of the peer (refused, unreachable, timed out, or a socket of
// its family not available here), after which the next address is worth a try.
bool PassesToNextAddress(const EIdException& e) {
  return dynamic_cast<const EIdSocketError*>(&e) || dynamic_cast<const EIdConnectException*>(&e) ||
         dynamic_cast<const EIdConnectTimeout*>(&e) || dynamic_cast<const EIdInvalidSocket*>(&e);
}

}  // namespace

// socksInfo_ is created here and never reset, so ConnectClient and SocksNegotiate dereference it
// without a check.
TIdIOHandlerSocket::TIdIOHandlerSocket(TComponent* owner)
    : TIdIOHandler(owner), socksInfo_(std::make_unique<TIdSocksInfo>()) {}

TIdIOHandlerSocket::~TIdIOHandlerSocket() {
  Close();
}

// The first Open creates the socket handle; later ones reset the existing one.
void TIdIOHandlerSocket::Open() {
  if (!binding_) {
    binding_ = std::make_unique<TIdSocketHandle>();
  } else {
    binding_->Reset();
  }
}

// Closes the socket but keeps the handle object, so Binding() stays valid and Connected() turns
// false.
void TIdIOHandlerSocket::Close() {
  if (binding_) binding_->CloseSocket();
}

bool TIdIOHandlerSocket::Connected() const {
  return binding_ && binding_->HandleAllocated();
}

void TIdIOHandlerSocket::ConnectClient(const std::string& host, int port, const std::string& boundIP, int boundPort,
                                       int boundPortMin, int boundPortMax, int timeoutMs) {
  const bool socks = socksInfo_->Version != svNoSocks;
  // With SOCKS the TCP connect goes to the proxy; host and port are used only in the negotiation.
  const std::string& peerHost = socks ? socksInfo_->Host : host;
  const int peerPort = socks ? socksInfo_->Port : port;
  if (!binding_) binding_ = std::make_unique<TIdSocketHandle>();
  const std::string localIP(StripHostBrackets(boundIP));
  // Resolving status is reported only for names, not for literal IPv4 or IPv6 addresses.
  if (!TIdStack::IsIP(peerHost) && !TIdStack::IsIPv6(peerHost)) DoStatus(hsResolving, peerHost);
  std::vector<std::string> ips = GStack().ResolveHostAll(peerHost);
  // A local address to bind to leaves only the peers of its own family.
  if (!localIP.empty()) {
    const int family = platform::AddressFamilyOf(localIP);
    std::erase_if(ips, [family](const std::string& ip) { return platform::AddressFamilyOf(ip) != family; });
    if (ips.empty()) TIdStack::RaiseSocketError(10047);
  }
  // Each address in turn until one connects; the failure of the last one is the one raised.
  for (std::size_t i = 0; i < ips.size(); ++i) {
    try {
      ConnectAddress(ips[i], peerPort, localIP, boundPort, boundPortMin, boundPortMax, timeoutMs);
      break;
    } catch (const EIdException& e) {
      // A failure outside the four per-address kinds, or on the last address, propagates
      // unchanged.
      if (i + 1 == ips.size() || !PassesToNextAddress(e)) throw;
      // The failed socket is closed so that the next ConnectAddress allocates a fresh one of the
      // next address's family.
      binding_->CloseSocket();
    }
  }
  binding_->UpdateBindingLocal();
  binding_->UpdateBindingPeer();
  if (socks) {
    try {
      // The target is the caller's host and port; a failed negotiation closes the socket so no
      // half-set-up tunnel stays open.
      SocksNegotiate(host, port, timeoutMs);
    } catch (...) {
      binding_->CloseSocket();
      throw;
    }
  }
}

void TIdIOHandlerSocket::ConnectAddress(const std::string& ip, int port, const std::string& boundIP, int boundPort,
                                        int boundPortMin, int boundPortMax, int timeoutMs) {
  // The socket's family follows each address, which is why it is allocated per attempt.
  binding_->AllocateSocket(platform::AddressFamilyOf(ip));
  binding_->IP = boundIP;
  binding_->Port = boundPort;
  binding_->ClientPortMin = boundPortMin;
  binding_->ClientPortMax = boundPortMax;
  // Binds to the local IP, port or port range before connecting, so the connect leaves from them.
  binding_->Bind();
  if (!UseNagle) binding_->SetSockOpt(platform::kIpProtoTcp, platform::kTcpNoDelay, 1);
  DoStatus(hsConnecting, ip);
  // -1 and 0 both mean no timeout; any other value, including negatives below -1, goes to
  // TimedConnect, which treats negatives as no limit.
  if (timeoutMs != -1 && timeoutMs != 0) {
    TimedConnect(ip, port, timeoutMs);
  } else if (TIdAntiFreezeBase::ShouldUse()) {
    // Under an anti-freeze the connect still runs on a thread so the host keeps processing, capped
    // at 120000 ms.
    TimedConnect(ip, port, 120000);
  } else {
    TIdStack::CheckForSocketError(binding_->Connect(ip, port));
  }
}

// ---------------------------------------------------------------------------------------------
// SOCKS

namespace {

std::string SocksPort(int port) {
  // Big-endian two bytes: 1080 gives 0x04, 0x38.
  return {static_cast<char>((port >> 8) & 0xFF), static_cast<char>(port & 0xFF)};
}

std::string Socks4Reason(uint8_t code) {
  switch (code) {
    case 0x5B:
      return "request rejected or failed";
    case 0x5C:
      return "the server cannot reach the client's identd";
    case 0x5D:
      return "the client's identd reports another user";
    default:
      return "unknown reply code " + std::to_string(code);
  }
}

std::string Socks5Reason(uint8_t code) {
  switch (code) {
    case 1:
      return "general SOCKS server failure";
    case 2:
      return "connection not allowed by ruleset";
    case 3:
      return "network unreachable";
    case 4:
      return "host unreachable";
    case 5:
      return "connection refused";
    case 6:
      return "TTL expired";
    case 7:
      return "command not supported";
    case 8:
      return "address type not supported";
    default:
      return "unknown reply code " + std::to_string(code);
  }
}

}  // namespace

void TIdIOHandlerSocket::SocksSend(const std::string& bytes) {
  // Send may move fewer bytes than asked, so it loops until all are out; 0 or less raises the
  // socket error.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = binding_->Send(bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) TIdStack::RaiseSocketError(TIdStack::WSGetLastError());
    done += static_cast<std::size_t>(n);
  }
}

std::string TIdIOHandlerSocket::SocksRead(int count, int timeoutMs) {
  // Returns exactly `count` bytes or throws; a timeout of 0 or less waits without limit for each
  // chunk.
  std::string bytes(static_cast<std::size_t>(count), '\0');
  int done = 0;
  while (done < count) {
    if (binding_->Readable(timeoutMs > 0 ? timeoutMs : platform::kWaitForever) == 0) {
      throw EIdSocksError("The SOCKS server did not answer in time");
    }
    const int n = binding_->Recv(bytes.data() + done, count - done);
    if (n < 0) TIdStack::RaiseSocketError(TIdStack::WSGetLastError());
    if (n == 0) throw EIdSocksError("The SOCKS server closed the connection during the negotiation");
    done += n;
  }
  return bytes;
}

void TIdIOHandlerSocket::SocksNegotiate(const std::string& host, int port, int timeoutMs) {
  const TIdSocksInfo& info = *socksInfo_;
  // Checked before any byte is sent, since SocksPort keeps only the low 16 bits.
  if (port < 0 || port > 65535) throw EIdSocksError::CreateFmt("Invalid port for SOCKS: %d", port);
  DoStatus(hsStatusText, "Asking the SOCKS server for " + host + ":" + std::to_string(port));
  if (info.Version == svSocks4 || info.Version == svSocks4A) {
    // VN 4, CD 1 (connect), port, address, user id, NUL [, host name, NUL for 4A].
    std::string request = std::string("\x04\x01", 2) + SocksPort(port);
    const bool byName = info.Version == svSocks4A && !TIdStack::IsIP(host) && !TIdStack::IsIPv6(host);
    // NUL ends the user id and host fields of a SOCKS 4 request, so an embedded one would change
    // its meaning.
    if (info.Username.find('\0') != std::string::npos || host.find('\0') != std::string::npos) {
      throw EIdSocksError("A SOCKS user name or host name may not contain a NUL character");
    }
    uint32_t address = 1;  // 0.0.0.1: the server resolves the name that follows
    if (!byName) {
      const std::string ip = GStack().ResolveHost(host);
      unsigned a = 0, b = 0, c = 0, d = 0;
      // Only a dotted IPv4 result fits the four address bytes; an IPv6 result is refused here.
      if (std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        throw EIdSocksError("SOCKS 4 needs an IPv4 address for " + host);
      }
      address = (a << 24) | (b << 16) | (c << 8) | d;
    }
    // Writes the address big-endian, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) request += static_cast<char>((address >> shift) & 0xFF);
    request += info.Username;
    request += '\0';
    if (byName) {
      request += host;
      request += '\0';
    }
    SocksSend(request);
    const std::string reply = SocksRead(8, timeoutMs);
    // The 8-byte SOCKS 4 reply starts with 0; its second byte is the status, 0x5A being the only
    // success.
    if (reply[0] != 0) throw EIdSocksError("The SOCKS 4 server answered outside the protocol");
    const auto code = static_cast<uint8_t>(reply[1]);
    if (code != 0x5A) throw EIdSocksError("The SOCKS 4 server refused the connection: " + Socks4Reason(code));
    return;
  }

  // SOCKS 5: offer the methods, authenticate, then ask for the connection.
  const bool withPassword = info.Authentication == saUsernamePassword;
  // Method 0 (none) is always offered; method 2 (user name and password) only with
  // saUsernamePassword.
  SocksSend(withPassword ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
  const std::string choice = SocksRead(2, timeoutMs);
  if (choice[0] != 5) throw EIdSocksError("The SOCKS 5 server answered outside the protocol");
  const auto method = static_cast<uint8_t>(choice[1]);
  // The server's choice must be one that was offered: 0, or 2 when a password was offered; 0xFF is
  // an explicit refusal.
  if (method == 0xFF || (method != 0 && !(method == 2 && withPassword))) {
    throw EIdSocksError(withPassword ? "The SOCKS 5 server accepts none of the offered authentication methods"
                                     : "The SOCKS 5 server requires authentication");
  }
  if (method == 2) {
    // Each length is sent as one byte, so 255 is the largest.
    if (info.Username.size() > 255 || info.Password.size() > 255) {
      throw EIdSocksError("SOCKS 5 user names and passwords are at most 255 bytes long");
    }
    std::string auth = "\x01";
    auth += static_cast<char>(info.Username.size());
    auth += info.Username;
    auth += static_cast<char>(info.Password.size());
    auth += info.Password;
    SocksSend(auth);
    const std::string status = SocksRead(2, timeoutMs);
    if (status[1] != 0) throw EIdSocksError("The SOCKS 5 server refused the user name or password");
  }
  // Version 5, command 1 (connect), reserved 0; the address type and address follow.
  std::string request("\x05\x01\x00", 3);
  if (TIdStack::IsIP(host)) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(host.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    request += '\x01';
    for (const unsigned part : {a, b, c, d}) request += static_cast<char>(part);
  } else if (TIdStack::IsIPv6(host)) {
    IPv6Bytes address{};
    ParseIPv6(StripHostBrackets(host), address);
    request += '\x04';
    request.append(reinterpret_cast<const char*>(address.data()), address.size());
  } else {
    // The name's length goes in one byte, hence 1 to 255.
    if (host.empty() || host.size() > 255) throw EIdSocksError("SOCKS 5 host names are 1 to 255 bytes long");
    request += '\x03';
    request += static_cast<char>(host.size());
    request += host;
  }
  request += SocksPort(port);
  SocksSend(request);
  // The reply head: version, status, reserved byte, bound address type.
  const std::string head = SocksRead(4, timeoutMs);
  if (head[0] != 5) throw EIdSocksError("The SOCKS 5 server answered outside the protocol");
  const auto code = static_cast<uint8_t>(head[1]);
  if (code != 0) throw EIdSocksError("The SOCKS 5 server refused the connection: " + Socks5Reason(code));
  // The bound address that ends the reply: IPv4, a name with its length, or IPv6; then the port.
  int rest;
  switch (static_cast<uint8_t>(head[3])) {
    case 1:
      rest = 4;
      break;
    case 3:
      // A name reply carries its length in one more byte.
      rest = static_cast<uint8_t>(SocksRead(1, timeoutMs)[0]);
      break;
    case 4:
      rest = 16;
      break;
    default:
      throw EIdSocksError("The SOCKS 5 server answered outside the protocol");
  }
  // Reads and drops the bound address and its 2-byte port so the stream starts at the tunnelled
  // data.
  SocksRead(rest + 2, timeoutMs);
}

void TIdIOHandlerSocket::TimedConnect(const std::string& ip, int port, int timeoutMs) {
  TIdConnectThread thread(*binding_, ip, port);
  const bool forever = timeoutMs == -2 || timeoutMs < 0;
  // The step is the anti-freeze idle timeout when that is under 125 ms, else 125.
  const int step = TIdAntiFreezeBase::IdleTimeOutOr(125) < 125 ? TIdAntiFreezeBase::IdleTimeOutOr(125) : 125;
  int64_t left = forever ? 0 : timeoutMs;
  bool finished = false;
  // Waits for the thread in steps, letting the anti-freeze run between them; the wait ends as soon
  // as the connect does.
  while (forever || left > step) {
    if (thread.Done.Wait(static_cast<uint32_t>(step)) == platform::WaitResult::Signaled) {
      finished = true;
      break;
    }
    TIdAntiFreezeBase::DoProcess(false);
    left -= step;
  }
  if (!finished && left > 0) finished = thread.Done.Wait(static_cast<uint32_t>(left)) == platform::WaitResult::Signaled;
  // One last check without waiting catches a connect that finished right at the deadline.
  if (!finished) finished = thread.Done.Wait(0) == platform::WaitResult::Signaled;
  if (!finished) {
    // The socket is aborted before joining so the blocking connect returns; it is closed only
    // after the thread has stopped using it.
    thread.Terminate();
    binding_->Abort();
    thread.WaitFor();
    binding_->CloseSocket();
    throw EIdConnectTimeout("Connect timed out.");
  }
  thread.WaitFor();
  // The thread's failure is raised here, on the caller's thread.
  if (!thread.ExceptionMessage.empty()) throw EIdConnectException(thread.ExceptionMessage);
}

int TIdIOHandlerSocket::Readable(int timeoutMs) {
  if (!binding_ || !binding_->HandleAllocated()) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
  // Without an anti-freeze, a single wait for the full timeout.
  if (!TIdAntiFreezeBase::ShouldUse()) return binding_->Readable(timeoutMs);
  // In slices, with the host's messages processed between them.
  const int slice = TIdAntiFreezeBase::IdleTimeOutOr(250);
  int64_t left = timeoutMs;
  for (;;) {
    // A negative timeout waits in endless slices; otherwise the last slice is cut to what is left.
    const int wait = timeoutMs < 0 ? slice : static_cast<int>(left < slice ? left : slice);
    // Checked again on every slice because the socket may be closed between slices, for example
    // while DoProcess runs.
    if (!binding_ || !binding_->HandleAllocated()) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    const int rc = binding_->Readable(wait);
    TIdAntiFreezeBase::DoProcess(rc == 0);
    if (rc > 0) return rc;
    if (timeoutMs >= 0) {
      left -= wait;
      // With 600 ms and slice 250 the waits are 250, 250 and 100, then 0 is returned.
      if (left <= 0) return 0;
    }
  }
}

int TIdIOHandlerSocket::Recv(void* buffer, int size) {
  // Without a socket this throws EIdClosedSocket; otherwise the socket's own result, including -1,
  // passes through.
  if (!binding_ || !binding_->HandleAllocated()) throw EIdClosedSocket("Disconnected.");
  return binding_->Recv(buffer, size);
}

int TIdIOHandlerSocket::Send(const void* buffer, int size) {
  if (!binding_ || !binding_->HandleAllocated()) throw EIdClosedSocket("Disconnected.");
  return binding_->Send(buffer, size);
}

}  // namespace vor
