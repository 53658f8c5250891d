// TIdSSLIOHandlerSocket: a socket I/O handler that can speak TLS (platform/tls.h) on its socket.
//
// In pass-through (the initial state) it is a plain TIdIOHandlerSocket. With pass-through off, a
// connect ends with the TLS handshake (after a SOCKS negotiation, when one is set); switching
// pass-through off on an open connection runs the handshake there and then (the HTTP client does so
// in a proxy's tunnel, through StartTLS with the name of the server behind the proxy).
//
// Secure by default: TLS 1.2 at least, the chain checked against the system's trust store (or the
// certificates of CAFile alone), the host name or address checked and a name sent as SNI.
// VerifyPeer false is the only way to skip the chain and name checks. CertFile/KeyFile offer a
// client certificate. ServerName, when set, replaces the host connected to as the name checked.
//
// A failed handshake closes the socket and raises an EIdTLSError subclass naming the cause:
// EIdTLSUntrustedCertificate, EIdTLSCertificateExpired, EIdTLSHostNameMismatch,
// EIdTLSProtocolVersion, EIdTLSHandshakeFailed, EIdTLSSettingsError. A TLS 1.3 server that refuses
// the client's certificate (or its lack of one) does so after the client's handshake has ended: the
// first read or write raises that EIdTLSHandshakeFailed. Socket failures inside TLS
// keep the socket error numbers of the plain handler.
#pragma once

#include <memory>
#include <string>

#include "vor/net/io_handler.h"

namespace vor::platform {
class TlsSession;
}

namespace vor {

class TIdSSLIOHandlerSocket : public TIdIOHandlerSocket {
  VOR_CLASS(TIdSSLIOHandlerSocket, TIdIOHandlerSocket)
  explicit TIdSSLIOHandlerSocket(TComponent* owner = nullptr);
  ~TIdSSLIOHandlerSocket() override;

  bool VerifyPeer = true;
  std::string CAFile;
  std::string CertFile;
  std::string KeyFile;
  std::string ServerName;
  // Longest wait for the server inside the handshake, in ms (0: no limit); afterwards the least
  // time a receive waits for the rest of a record the server has begun to send.
  int32_t TLSTimeout = 30000;

  bool PassThrough() const { return passThrough_; }
  // Switching it off on an open connection runs the handshake at once (raising on failure).
  void SetPassThrough(bool value);

  VOR_PUBLISHED(VOR_PROPERTY(PassThrough, PassThrough, SetPassThrough, true), VOR_FIELD(VerifyPeer, true),
                VOR_FIELD(CAFile), VOR_FIELD(CertFile), VOR_FIELD(KeyFile), VOR_FIELD(ServerName),
                VOR_FIELD(TLSTimeout, 30000))

  // Runs the handshake on the open connection, checking `host` (unless ServerName is set), and
  // leaves pass-through.
  void StartTLS(const std::string& host);
  // Whether TLS is running on the connection now.
  bool TLSActive() const { return session_ != nullptr; }
  // "TLSv1.3", ... while TLS is running; "" otherwise.
  std::string Protocol() const;
  // Whether the last handshake resumed an earlier session.
  bool SessionResumed() const { return resumed_; }

  void Open() override;
  void Close() override;
  void ConnectClient(const std::string& host, int port, const std::string& boundIP, int boundPort, int boundPortMin,
                     int boundPortMax, int timeoutMs) override;
  int Readable(int timeoutMs) override;
  int Recv(void* buffer, int size) override;
  int Send(const void* buffer, int size) override;

 private:
  void EndSession();

  bool passThrough_ = true;
  bool resumed_ = false;
  std::string connectHost_;
  std::string serverName_;  // the name the last handshake checked
  std::unique_ptr<platform::TlsSession> session_;
};

}  // namespace vor
