/*
 * Layers an optional TLS session over the plain socket handler. ConnectClient connects through the
 * base class and then, unless in pass-through, runs StartTLS; while session_ is set, Readable,
 * Recv and Send go through the session, otherwise they fall through to the base handler.
 * EndSession runs before every new open, connect or handshake and on close, so at most one session
 * is live and it is shut down while the socket is still connected. Handshake failures and late
 * failures close the socket and are turned into the specific EIdTLSError subclasses by
 * RaiseTlsFailure.
 */
#include "vor/net/ssl_io_handler.h"

#include <algorithm>

#include "vor/net/exceptions.h"
#include "vor/net/stack.h"
#include "vor/platform/tls.h"

namespace vor {

namespace {

// Maps a failure kind to its exception, naming the host in parentheses when known; a Socket
// failure raises the plain socket error, and Closed, Handshake or any unlisted kind end in
// EIdTLSHandshakeFailed.
[[noreturn]] void RaiseTlsFailure(const platform::TlsFailure& f, const std::string& host) {
  const std::string at = host.empty() ? std::string() : " (" + host + ")";
  switch (f.Kind) {
    case platform::TlsFailureKind::UntrustedChain:
      throw EIdTLSUntrustedCertificate("TLS: the server's certificate is not trusted" + at + ": " + f.Text);
    case platform::TlsFailureKind::Expired:
      throw EIdTLSCertificateExpired("TLS: the server's certificate has expired or is not yet valid" + at + ": " +
                                     f.Text);
    case platform::TlsFailureKind::HostName:
      throw EIdTLSHostNameMismatch("TLS: the server's certificate is not for the host name " + host + ": " + f.Text);
    case platform::TlsFailureKind::ProtocolVersion:
      throw EIdTLSProtocolVersion("TLS: the server offers no protocol version of TLS 1.2 or later" + at + ": " +
                                  f.Text);
    case platform::TlsFailureKind::Settings:
      throw EIdTLSSettingsError("TLS: " + f.Text);
    case platform::TlsFailureKind::Socket:
      TIdStack::RaiseSocketError(f.SocketError);
    case platform::TlsFailureKind::Closed:
    case platform::TlsFailureKind::Handshake:
      break;
  }
  throw EIdTLSHandshakeFailed("TLS: the handshake failed" + at + ": " + f.Text);
}

}  // namespace

TIdSSLIOHandlerSocket::TIdSSLIOHandlerSocket(TComponent* owner) : TIdIOHandlerSocket(owner) {}

TIdSSLIOHandlerSocket::~TIdSSLIOHandlerSocket() {
  EndSession();
}

void TIdSSLIOHandlerSocket::SetPassThrough(bool value) {
  // Turning pass-through on only records it and leaves a running session alone; turning it off on
  // a connected socket hands over to StartTLS, which clears the flag itself and raises on failure.
  if (value == passThrough_) return;
  if (value) {
    passThrough_ = true;
    return;
  }
  if (Connected()) {
    StartTLS(connectHost_);
  } else {
    passThrough_ = false;
  }
}

void TIdSSLIOHandlerSocket::StartTLS(const std::string& host) {
  // Any earlier session ends first, and pass-through is cleared before the connection check, so
  // the flag is off even when this call raises.
  EndSession();
  passThrough_ = false;
  if (!Connected()) throw EIdClosedSocket("Disconnected.");
  platform::TlsSettings settings;
  settings.ServerName = ServerName.empty() ? host : ServerName;
  settings.VerifyPeer = VerifyPeer;
  settings.CaFile = CAFile;
  settings.CertFile = CertFile;
  settings.KeyFile = KeyFile;
  settings.TimeoutMs = TLSTimeout;
  platform::TlsFailure failure;
  // Recorded before the handshake, so later Recv and Send failures report the same name that was
  // checked.
  serverName_ = settings.ServerName;
  DoStatus(hsStatusText, "TLS handshake with " + settings.ServerName);
  resumed_ = false;
  session_ = platform::TlsConnect(Binding()->Handle(), settings, failure);
  if (session_) {
    resumed_ = session_->Resumed();
    // After the handshake the session's timeout is set back to 0, no limit; Readable sets a limit
    // again before each waited receive.
    session_->SetTimeout(0);
  }
  if (!session_) {
    // Closes through the base class because there is no session left to end; the socket is closed
    // before the exception is raised.
    TIdIOHandlerSocket::Close();
    RaiseTlsFailure(failure, settings.ServerName);
  }
}

std::string TIdSSLIOHandlerSocket::Protocol() const {
  return session_ ? session_->Protocol() : std::string();
}

void TIdSSLIOHandlerSocket::EndSession() {
  if (!session_) return;
  // The TLS shutdown is sent only on a connected socket; the session object is freed either way.
  if (Connected()) session_->Shutdown();
  session_.reset();
}

void TIdSSLIOHandlerSocket::Open() {
  EndSession();
  TIdIOHandlerSocket::Open();
}

void TIdSSLIOHandlerSocket::Close() {
  EndSession();
  TIdIOHandlerSocket::Close();
}

void TIdSSLIOHandlerSocket::ConnectClient(const std::string& host, int port, const std::string& boundIP, int boundPort,
                                          int boundPortMin, int boundPortMax, int timeoutMs) {
  EndSession();
  // Remembered so that a later SetPassThrough(false) on this connection runs the handshake against
  // the same host.
  connectHost_ = host;
  TIdIOHandlerSocket::ConnectClient(host, port, boundIP, boundPort, boundPortMin, boundPortMax, timeoutMs);
  if (!passThrough_) StartTLS(host);
}

// Example of the timeout set here: a poll of 0 ms with TLSTimeout 30000 sets 30000 for the next
// receive; timeoutMs -1 or TLSTimeout 0 sets 0, no limit.
int TIdSSLIOHandlerSocket::Readable(int timeoutMs) {
  if (!session_) return TIdIOHandlerSocket::Readable(timeoutMs);
  // The receive that follows may have to wait for the rest of a record the server has begun: as long
  // as this wait may last, and at least TLSTimeout (even after a mere poll); without limit when
  // either is unlimited.
  session_->SetTimeout(timeoutMs < 0 || TLSTimeout <= 0 ? 0 : std::max<int>(timeoutMs, TLSTimeout));
  // Bytes the session already holds count as readable without asking the socket, whose readiness
  // would not show them.
  if (session_->Pending()) return 1;
  return TIdIOHandlerSocket::Readable(timeoutMs);
}

int TIdSSLIOHandlerSocket::Recv(void* buffer, int size) {
  if (!session_) return TIdIOHandlerSocket::Recv(buffer, size);
  if (!Connected()) throw EIdClosedSocket("Disconnected.");
  platform::TlsFailure failure;
  const int n = session_->Recv(buffer, size, failure);
  session_->SetTimeout(0);  // a receive without a wait before it waits without limit
  if (n >= 0) return n;
  // A socket-level failure answers -1 like the plain handler and keeps the session; any other
  // failure drops the session and closes the socket before raising.
  if (failure.Kind == platform::TlsFailureKind::Socket) return -1;
  session_.reset();
  TIdIOHandlerSocket::Close();
  // A late handshake failure raises the specific handshake exception for the name last checked;
  // any other failure raises a plain EIdTLSError.
  if (failure.LateHandshakeFailure) RaiseTlsFailure(failure, serverName_);
  throw EIdTLSError("TLS: " + failure.Text);
}

int TIdSSLIOHandlerSocket::Send(const void* buffer, int size) {
  if (!session_) return TIdIOHandlerSocket::Send(buffer, size);
  if (!Connected()) throw EIdClosedSocket("Disconnected.");
  platform::TlsFailure failure;
  const int n = session_->Send(buffer, size, failure);
  if (n >= 0) return n;
  // Same failure handling as Recv: -1 for socket errors; otherwise the session is dropped, the
  // socket closed and an exception raised.
  if (failure.Kind == platform::TlsFailureKind::Socket) return -1;
  session_.reset();
  TIdIOHandlerSocket::Close();
  if (failure.LateHandshakeFailure) RaiseTlsFailure(failure, serverName_);
  throw EIdTLSError("TLS: " + failure.Text);
}

}  // namespace vor
