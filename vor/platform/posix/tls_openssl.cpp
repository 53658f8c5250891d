// TLS sessions over OpenSSL 3. The records travel through a BIO of our own over socket.h, so socket
// failures keep their Windows Sockets numbers and the time limit of TlsSettings applies to every
// wait. Contexts (trust store, client certificate) are made once per distinct settings and kept for
// the process; the last session of each server and settings is kept for resumption.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <map>
#include <mutex>

#include "vor/platform/tls.h"

namespace vor::platform {

namespace {

struct BioState {
  SocketHandle socket = kInvalidSocket;
  int timeoutMs = 0;
  int socketError = 0;  // the last socket failure, 0 when none
  bool eof = false;
  // What the server said besides its records' contents (WatchMessages): whether it asked for a client
  // certificate, the last fatal alert or close_notify it sent (-1: none; warnings are passed over),
  // and whether anything came from it after the handshake (a session ticket or data: it took the
  // client as it was).
  bool askedForCertificate = false;
  int alert = -1;
  bool handshakeDone = false;
  bool heardAfterHandshake = false;
};

void WatchMessages(int written, int, int contentType, const void* buffer, size_t size, SSL*, void* arg) {
  if (written || size == 0) return;
  auto* state = static_cast<BioState*>(arg);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  if (contentType == SSL3_RT_HANDSHAKE) {
    if (!state->handshakeDone && bytes[0] == SSL3_MT_CERTIFICATE_REQUEST) state->askedForCertificate = true;
    if (state->handshakeDone) state->heardAfterHandshake = true;
  } else if (contentType == SSL3_RT_ALERT && size >= 2) {
    if (bytes[0] == SSL3_AL_FATAL || bytes[1] == SSL3_AD_CLOSE_NOTIFY) state->alert = bytes[1];
  }
}

// OpenSSL's name of a TLS alert: "certificate required", "handshake failure".
std::string AlertText(int alert) {
  // The reasons of the SSL library name every alert ("tlsv13 alert certificate required"), its alert
  // texts only those before TLS 1.3.
  if (const char* reason = ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_AD_REASON_OFFSET + alert))) {
    const std::string text = reason;
    const std::size_t space = text.find(' ');
    if (space != std::string::npos) {
      const std::string rest = text.substr(space + 1);
      return rest.rfind("alert ", 0) == 0 ? rest.substr(6) : rest;
    }
  }
  const std::string text = SSL_alert_desc_string_long(alert);
  return text == "unknown" ? "alert " + std::to_string(alert) : text;
}

bool IsReset(int socketError) {
  return socketError == 10054 || socketError == 10053;
}

// When the server asked for a client certificate, none is set, and the connection ended on the
// server's alert, a reset or a close (`closed`: the server's end of the stream was read), the text
// of the failure that says so; empty otherwise.
std::string RefusalForCertificate(const BioState& state, bool certificateSet, bool closed) {
  if (certificateSet || !state.askedForCertificate) return std::string();
  const std::string why = ": it asks for a client certificate and none is set";
  if (state.alert == SSL3_AD_CLOSE_NOTIFY) return std::string();  // an orderly end is no refusal
  if (state.alert >= 0) return "the server ended the handshake with " + AlertText(state.alert) + why;
  if (IsReset(state.socketError)) {
    return "the server reset the connection at the end of the handshake (socket error " +
           std::to_string(state.socketError) + ")" + why;
  }
  if (closed && state.socketError == 0) return "the server closed the connection at the end of the handshake" + why;
  return std::string();
}

int BioWrite(BIO* bio, const char* data, int size) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const int rc = SocketSend(state->socket, data, size);
  if (rc < 0) state->socketError = LastSocketError();
  return rc;
}

int BioRead(BIO* bio, char* data, int size) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (state->timeoutMs > 0) {
    const int ready = SocketWaitReadable(state->socket, state->timeoutMs);
    if (ready <= 0) {
      state->socketError = ready == 0 ? 10060 : LastSocketError();
      SetLastSocketError(state->socketError);
      return -1;
    }
  }
  const int rc = SocketRecv(state->socket, data, size);
  if (rc < 0) state->socketError = LastSocketError();
  if (rc == 0) state->eof = true;
  return rc;
}

long BioCtrl(BIO*, int cmd, long, void*) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vor socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    return m;
  }();
  return method;
}

std::string ErrorQueueText() {
  std::string text;
  while (const unsigned long e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

bool IsAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string Unbracketed(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

constexpr std::size_t kMaxKeptSessions = 256;

struct Contexts {
  std::mutex lock;
  std::map<std::string, SSL_CTX*> contexts;      // kept for the process
  std::map<std::string, SSL_SESSION*> sessions;  // one reference held each
};

Contexts& Shared() {
  static auto* shared = new Contexts;  // never destroyed: sessions may end during exit
  return *shared;
}

std::string ContextKey(const TlsSettings& s) {
  return std::string(s.VerifyPeer ? "v" : "n") + '\n' + s.CaFile + '\n' + s.CertFile + '\n' + s.KeyFile;
}

SSL_CTX* ContextFor(const TlsSettings& settings, TlsFailure& failure) {
  if (settings.CertFile.empty() && !settings.KeyFile.empty()) {
    failure = {TlsFailureKind::Settings,
               "the client key file " + settings.KeyFile + " is set without a certificate file", 0};
    return nullptr;
  }
  Contexts& shared = Shared();
  const std::string key = ContextKey(settings);
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    const auto it = shared.contexts.find(key);
    if (it != shared.contexts.end()) return it->second;
  }
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    failure = {TlsFailureKind::Settings, "TLS cannot start: " + ErrorQueueText(), 0};
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  const auto fail = [&](const std::string& text) {
    failure = {TlsFailureKind::Settings, text + ": " + ErrorQueueText(), 0};
    SSL_CTX_free(ctx);
    return nullptr;
  };
  if (settings.VerifyPeer) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (!settings.CaFile.empty()) {
      if (SSL_CTX_load_verify_locations(ctx, settings.CaFile.c_str(), nullptr) != 1) {
        return fail("cannot load the CA file " + settings.CaFile);
      }
    } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
      return fail("cannot load the system's trusted certificates");
    }
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  if (!settings.CertFile.empty()) {
    const std::string& keyFile = settings.KeyFile.empty() ? settings.CertFile : settings.KeyFile;
    if (SSL_CTX_use_certificate_chain_file(ctx, settings.CertFile.c_str()) != 1) {
      return fail("cannot load the client certificate " + settings.CertFile);
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      return fail("cannot load the client key " + keyFile);
    }
    if (SSL_CTX_check_private_key(ctx) != 1) return fail("the client key does not match its certificate");
  }
  std::lock_guard<std::mutex> guard(shared.lock);
  const auto [it, added] = shared.contexts.emplace(key, ctx);
  if (!added) SSL_CTX_free(ctx);
  return it->second;
}

TlsFailureKind VerifyKind(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return TlsFailureKind::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsFailureKind::HostName;
    default:
      return TlsFailureKind::UntrustedChain;
  }
}

bool IsVersionReason(int reason) {
  switch (reason) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_WRONG_SSL_VERSION:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_UNKNOWN_PROTOCOL:
      return true;
    default:
      return false;
  }
}

class OpenSslSession : public TlsSession {
 public:
  OpenSslSession(SSL* ssl, std::unique_ptr<BioState> state, std::string sessionKey, bool certificateSet)
      : ssl_(ssl), state_(std::move(state)), sessionKey_(std::move(sessionKey)), certificateSet_(certificateSet) {
    state_->handshakeDone = true;
  }
  ~OpenSslSession() override {
    SaveSession();
    SSL_free(ssl_);
  }

  int Send(const void* data, int size, TlsFailure& failure) override {
    if (size <= 0) return 0;
    ERR_clear_error();
    state_->socketError = 0;
    const int rc = SSL_write(ssl_, data, size);
    if (rc > 0) return rc;
    if (RefusedForCertificate(false, failure)) return -1;
    Describe(rc, "TLS send failed", failure);
    return -1;
  }

  int Recv(void* data, int size, TlsFailure& failure) override {
    ERR_clear_error();
    state_->socketError = 0;
    const int rc = SSL_read(ssl_, data, size);
    if (rc > 0) {
      state_->heardAfterHandshake = true;
      return rc;
    }
    const int error = SSL_get_error(ssl_, rc);
    const bool end = error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && state_->socketError == 0);
    if (RefusedForCertificate(end, failure)) return -1;
    if (end) return 0;
    Describe(rc, "TLS receive failed", failure);
    return -1;
  }

  bool Pending() const override { return SSL_pending(ssl_) > 0; }

  void Shutdown() override {
    if (shutDown_) return;
    shutDown_ = true;
    SaveSession();
    const int timeout = state_->timeoutMs;
    state_->timeoutMs = 0;
    if (!state_->eof && state_->socketError == 0) {
      ERR_clear_error();
      SSL_shutdown(ssl_);  // our alert only: the server's answer is not waited for
    }
    ERR_clear_error();
    state_->timeoutMs = timeout;
  }

  std::string Protocol() const override { return SSL_get_version(ssl_); }
  bool Resumed() const override { return SSL_session_reused(ssl_) == 1; }
  void SetTimeout(int timeoutMs) override { state_->timeoutMs = timeoutMs > 0 ? timeoutMs : 0; }

 private:
  // A TLS 1.3 server checks the client's certificate after the client has finished its handshake: when
  // it asked for one and none is set, and the first read or write after the handshake finds the
  // connection ended before anything else came from the server, the handshake failed for that reason.
  bool RefusedForCertificate(bool closed, TlsFailure& failure) {
    if (SSL_version(ssl_) != TLS1_3_VERSION || state_->heardAfterHandshake) return false;
    const std::string text = RefusalForCertificate(*state_, certificateSet_, closed || state_->eof);
    if (text.empty()) return false;
    failure = {TlsFailureKind::Handshake, text, 0};
    failure.LateHandshakeFailure = true;
    return true;
  }

  void Describe(int rc, const std::string& what, TlsFailure& failure) {
    const int error = SSL_get_error(ssl_, rc);
    if (state_->socketError != 0) {
      failure = {TlsFailureKind::Socket, what + ": socket error " + std::to_string(state_->socketError),
                 state_->socketError};
      SetLastSocketError(state_->socketError);
      return;
    }
    const std::string text = ErrorQueueText();
    failure = {error == SSL_ERROR_SYSCALL ? TlsFailureKind::Closed : TlsFailureKind::Handshake,
               what + (text.empty() ? std::string() : ": " + text), 0};
  }

  // Keeps the session (when the server gave one) for the next connection to the same server.
  void SaveSession() {
    if (sessionKey_.empty()) return;
    SSL_SESSION* session = SSL_get1_session(ssl_);
    if (!session) return;
    if (!SSL_SESSION_is_resumable(session)) {
      SSL_SESSION_free(session);
      return;
    }
    Contexts& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.sessions.size() >= kMaxKeptSessions && shared.sessions.count(sessionKey_) == 0) {
      // A process that talks to very many servers keeps sessions for some of them only.
      SSL_SESSION_free(shared.sessions.begin()->second);
      shared.sessions.erase(shared.sessions.begin());
    }
    SSL_SESSION*& slot = shared.sessions[sessionKey_];
    if (slot) SSL_SESSION_free(slot);
    slot = session;
  }

  SSL* ssl_;
  std::unique_ptr<BioState> state_;
  std::string sessionKey_;
  bool certificateSet_;
  bool shutDown_ = false;
};

}  // namespace

std::unique_ptr<TlsSession> TlsConnect(SocketHandle s, const TlsSettings& settings, TlsFailure& failure) {
  SSL_CTX* ctx = ContextFor(settings, failure);
  if (!ctx) return nullptr;
  ERR_clear_error();
  SSL* ssl = SSL_new(ctx);
  if (!ssl) {
    failure = {TlsFailureKind::Settings, "TLS cannot start: " + ErrorQueueText(), 0};
    return nullptr;
  }
  auto state = std::make_unique<BioState>();
  state->socket = s;
  state->timeoutMs = settings.TimeoutMs;
  BIO* bio = BIO_new(SocketBioMethod());
  BIO_set_data(bio, state.get());
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);
  SSL_set_msg_callback(ssl, WatchMessages);
  SSL_set_msg_callback_arg(ssl, state.get());

  const std::string name = Unbracketed(settings.ServerName);
  const bool address = IsAddress(name);
  if (!name.empty() && !address) SSL_set_tlsext_host_name(ssl, name.c_str());
  if (settings.VerifyPeer && !name.empty()) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int ok = address ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) : SSL_set1_host(ssl, name.c_str());
    if (ok != 1) {
      failure = {TlsFailureKind::Settings, "TLS cannot check the host name " + name, 0};
      SSL_free(ssl);
      return nullptr;
    }
  }

  std::string sessionKey;
  std::string peerIp;
  uint16_t peerPort = 0;
  if (SocketPeerAddress(s, peerIp, peerPort) == 0) {
    sessionKey = ContextKey(settings) + '\n' + name + '\n' + peerIp + ':' + std::to_string(peerPort);
    Contexts& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    const auto it = shared.sessions.find(sessionKey);
    if (it != shared.sessions.end()) SSL_set_session(ssl, it->second);
  }

  const int rc = SSL_connect(ssl);
  if (rc == 1) {
    return std::make_unique<OpenSslSession>(ssl, std::move(state), std::move(sessionKey), !settings.CertFile.empty());
  }

  const int error = SSL_get_error(ssl, rc);
  const unsigned long first = ERR_peek_error();
  const std::string queue = ErrorQueueText();
  const long verify = SSL_get_verify_result(ssl);
  const std::string where = name.empty() ? std::string() : " (" + name + ")";
  const bool verifyFailed = settings.VerifyPeer && verify != X509_V_OK;
  const std::string refusal = verifyFailed
                                  ? std::string()
                                  : RefusalForCertificate(*state, !settings.CertFile.empty(),
                                                          state->eof || (error == SSL_ERROR_SYSCALL && first == 0));
  if (!refusal.empty()) {
    failure = {TlsFailureKind::Handshake, refusal, 0};
  } else if (state->socketError != 0) {
    failure = {TlsFailureKind::Socket,
               "TLS handshake failed" + where + ": socket error " + std::to_string(state->socketError),
               state->socketError};
    SetLastSocketError(state->socketError);
  } else if (verifyFailed) {
    failure = {VerifyKind(verify), X509_verify_cert_error_string(verify), 0};
  } else if (first != 0 && IsVersionReason(ERR_GET_REASON(first))) {
    failure = {TlsFailureKind::ProtocolVersion, queue, 0};
  } else if (state->eof || (error == SSL_ERROR_SYSCALL && first == 0)) {
    failure = {TlsFailureKind::Closed, "the server closed the connection during the TLS handshake" + where, 0};
  } else {
    failure = {TlsFailureKind::Handshake, queue.empty() ? std::string("TLS handshake failed") : queue, 0};
  }
  SSL_free(ssl);
  return nullptr;
}

}  // namespace vor::platform
