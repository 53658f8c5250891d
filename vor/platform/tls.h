// TLS client sessions over a connected socket of socket.h (platform layer): the only code of the
// library that talks to a TLS implementation (OpenSSL 3 on Linux, SChannel on Windows).
//
// A session is made by TlsConnect, which runs the client handshake on a socket that is already
// connected (directly, through a SOCKS server or through a proxy's tunnel) and afterwards owns
// nothing but the TLS state: the socket stays with its caller, who closes it.
//
// Contract:
// - Nothing here throws. A failure answers nullptr or -1 and describes itself in a TlsFailure:
//   its kind names the cause (untrusted chain, expired certificate, wrong host name, protocol
//   version, handshake failure, settings that cannot be used, socket failure), the text says it
//   for a person, and a socket failure carries its Windows Sockets error number (socket.h).
// - Secure by default: TLS 1.2 at least; the server's chain is verified against the system's
//   trust store, or against the certificates of CaFile alone when one is named; the host name
//   (a DNS name, or an IPv4/IPv6 address compared as an address, RFC 6125) is checked against the
//   certificate and a DNS name is sent as SNI. VerifyPeer false switches chain and name checks
//   off; nothing else does.
// - A client certificate and key (PEM files) are offered when CertFile is given: its first
//   certificate, with the ones after it as the chain; KeyFile names the key's file, or is empty
//   when the certificate file holds the key as well. A file that cannot be read, holds no PEM block
//   of its kind or does not decode, a key that is not the certificate's, or a KeyFile without a
//   CertFile, fails with a Settings failure whose text names the file, before anything is sent:
//   a session never goes on without the certificate it was given. Keys are unencrypted, PKCS #8
//   ("PRIVATE KEY") or the traditional forms. SChannel takes RSA keys only (PKCS #8 or
//   "RSA PRIVATE KEY"; an EC key is a Settings failure), and needs the key in a key container of
//   the system: it is imported into the user's CryptoAPI key store, in a container named after
//   the certificate's SHA-1 thumbprint ("vorirudore client key <hex>"), which a later import of
//   the same certificate overwrites and which stays there.
// - A server that asks for a client certificate when none is set gets none, and decides whether to
//   go on. When it refuses, the Handshake failure names the server's alert (when one was read) and
//   says that it asks for a certificate and none is set. Under TLS 1.3 the refusal comes after the
//   client has finished its handshake: the first Send or Recv fails with it (LateHandshakeFailure),
//   whether the server's alert, its reset or its close ends the connection.
// - Sessions of the same settings and server are resumed when the server allows it.
// - TimeoutMs bounds every wait for the server inside the handshake (0: no limit); SetTimeout
//   changes it for the reads and writes that follow. Running out is a socket failure with 10060.
// - One thread uses a session at a time; sessions of different threads are independent.
#pragma once

#include <memory>
#include <string>

#include "vor/platform/socket.h"

namespace vor::platform {

enum class TlsFailureKind {
  UntrustedChain,   // the chain does not lead to a trusted root (self-signed, unknown issuer, ...)
  Expired,          // a certificate of the chain is expired or not yet valid
  HostName,         // the certificate is not for the host name or address asked for
  ProtocolVersion,  // client and server have no protocol version in common (TLS 1.2 at least)
  Handshake,        // any other failure of the handshake or of a record
  Settings,         // a CA, certificate or key file that cannot be read or used
  Socket,           // the socket failed or timed out; SocketError holds the number
  Closed,           // the server closed the connection inside the handshake
};

struct TlsFailure {
  TlsFailureKind Kind = TlsFailureKind::Handshake;
  std::string Text;
  int SocketError = 0;
  // Set by Send and Recv when the failure ends the handshake rather than the session: a TLS 1.3
  // server refusing the client (for lack of a certificate) after the client has finished its part.
  bool LateHandshakeFailure = false;
};

struct TlsSettings {
  std::string ServerName;  // the host name or address checked and (a name) sent as SNI
  bool VerifyPeer = true;
  std::string CaFile;    // PEM certificates trusted instead of the system's store; "" = the system's
  std::string CertFile;  // PEM client certificate (and chain); "" = none
  std::string KeyFile;   // PEM key of CertFile; "" = in CertFile
  int TimeoutMs = 0;
};

class TlsSession {
 public:
  virtual ~TlsSession() = default;
  // Bytes sent (all of them), or -1.
  virtual int Send(const void* data, int size, TlsFailure& failure) = 0;
  // Bytes received, 0 at the server's end of the stream, or -1.
  virtual int Recv(void* data, int size, TlsFailure& failure) = 0;
  // Whether received bytes wait inside the session (a read answers without touching the socket).
  virtual bool Pending() const = 0;
  // Sends the closing alert when it can; never waits for the server's.
  virtual void Shutdown() = 0;
  // "TLSv1.3", "TLSv1.2".
  virtual std::string Protocol() const = 0;
  // Whether the handshake resumed an earlier session.
  virtual bool Resumed() const = 0;
  // The longest wait for the server in each socket read from now on, in ms (0: no limit).
  virtual void SetTimeout(int timeoutMs) = 0;
};

// Runs the client handshake on the connected socket `s`; nullptr with `failure` filled on failure.
std::unique_ptr<TlsSession> TlsConnect(SocketHandle s, const TlsSettings& settings, TlsFailure& failure);

}  // namespace vor::platform
