// TIdHTTP: the HTTP/1.0 and HTTP/1.1 client on top of the TCP client.
//
// A call (Post, Get, ExecuteRequest) composes the request head from the Request header object,
// sends head and body over the client's own connection, reads the status line and the reply
// headers, and reads the body into the caller's stream; every reply that is not a success becomes
// EIdHTTPProtocolException carrying the status code, the status line and the body text. Around
// that: redirects (followed with HandleRedirects, offered to OnRedirect), Basic authentication for
// server and proxy with a bounded number of attempts, cookies (a cookie manager is created on the
// first reply while AllowCookies is set), and proxies. HTTPS needs a TIdSSLIOHandlerSocket set as
// the IOHandler: without one an https URL fails with EIdIOHandlerPropInvalid "IOHandler value is
// not valid".
//
// Routes: direct; direct TLS; through an HTTP proxy (ProxyParams; the absolute URL as target);
// TLS through a proxy's tunnel (a CONNECT exchange first, answering 407 challenges within
// AuthRetries like any proxy authentication, then the handshake with the server behind the proxy).
// A SOCKS proxy is set on the I/O handler's SocksInfo and is invisible here. Cookies marked secure
// are sent only over the TLS routes.
//
// Guarantees beyond the basic protocol:
// - The head, and a body of up to 64 KiB with it, leave in one send.
// - A reply whose framing is broken (a Content-Length or chunk size that is not a valid number, a
//   body that ends before its announced length, more header lines than kMaxHeaderLines) raises
//   EIdHTTPInvalidReply and closes the connection; status lines and header lines longer than
//   MaxLineLength raise EIdReadLnMaxLineLengthExceeded.
// - Credentials are not carried to another origin: when a followed redirect changes the scheme,
//   host or port, the user name, password and Authorization header of the old target are dropped.
// - A target without a host (a relative redirect) keeps the current scheme as it keeps the host:
//   a relative redirect from an https server stays on https.
//
// Waits: ConnectTimeout (TIdTCPClient, published) bounds the connect to each address of the
// server (-1, the default: as long as ReadTimeout; 0: no limit) and ReadTimeout (TIdTCPConnection,
// published; 0, the default: no limit) each wait for reply bytes, raising EIdConnectTimeout and
// EIdReadTimeout. A host name is tried address by address, IPv4 and IPv6 (see io_handler.h); an
// IPv6 server is named in brackets in the URL ("http://[::1]:8080/"), and the Host header and a
// proxy's CONNECT target carry the brackets too.
//
// One call at a time per instance; only the cookie store is shared safely between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vor/core/stream.h"
#include "vor/net/cookies.h"
#include "vor/net/header_list.h"
#include "vor/net/tcp_client.h"
#include "vor/net/uri.h"

namespace vor {

class TIdSSLIOHandlerSocket;

VOR_ENUM(TIdHTTPMethod, uint8_t, hmHead, hmGet, hmPost, hmOptions, hmTrace, hmPut, hmDelete, hmConnect)
VOR_ENUM(TIdHTTPProtocolVersion, uint8_t, pv1_0, pv1_1)
VOR_ENUM(TIdHTTPOption, uint8_t, hoInProcessAuth, hoKeepOrigProtocol, hoForceEncodeParams)
using TIdHTTPOptions = TSet<TIdHTTPOption>;
// How a request reaches its server: directly, directly over TLS, through a proxy, or over TLS
// through a proxy's tunnel.
VOR_ENUM(TIdHTTPConnectionType, uint8_t, ctNormal, ctSSL, ctProxy, ctSSLProxy)
VOR_ENUM(TIdAuthWhatsNext, uint8_t, wnAskTheProgram, wnDoRequest, wnFail)
VOR_ENUM(TIdHTTPWhatsNext, uint8_t, wnGoToURL, wnJustExit, wnDontKnowWhatToDo, wnAuthRequest)

// An authentication scheme: produces the Authorization value and says what it needs next.
class TIdAuthentication : public TPersistent {
  VOR_CLASS(TIdAuthentication, TPersistent)
  TIdAuthentication() = default;

  std::string Username;
  std::string Password;
  // The authenticate values of the challenge (e.g. `Basic realm="x"`).
  std::vector<std::string> AuthParams;

  // The header value; counts a step.
  virtual std::string Authentication() = 0;
  virtual TIdAuthWhatsNext Next() = 0;
  virtual int Steps() const { return 1; }
  int CurrentStep() const { return currentStep_; }
  bool Completed() const { return currentStep_ >= Steps(); }
  virtual void Reset() { currentStep_ = 0; }

 protected:
  int currentStep_ = 0;
};

class TIdBasicAuthentication : public TIdAuthentication {
  VOR_CLASS(TIdBasicAuthentication, TIdAuthentication)
  TIdBasicAuthentication() = default;
  // "Basic " and the Base64 encoding of user name ":" password.
  std::string Authentication() override;
  // Ask the program until a user name is set, then send it.
  TIdAuthWhatsNext Next() override { return Username.empty() ? wnAskTheProgram : wnDoRequest; }
  // The realm parameter of the challenge without its quotes.
  std::string Realm() const;
};

// The scheme class registered for a scheme word ("Basic"), or nullptr.
const TClass* FindAuthClass(std::string_view scheme);

class TIdEntityHeaderInfo : public TPersistent {
  VOR_CLASS(TIdEntityHeaderInfo, TPersistent)
  TIdEntityHeaderInfo();
  ~TIdEntityHeaderInfo() override;

  std::string CacheControl;
  std::string Connection;
  std::string ContentEncoding;
  std::string ContentLanguage;
  std::string ContentType;
  std::string ContentVersion;
  std::string Pragma;
  int64_t ContentRangeStart = 0;
  int64_t ContentRangeEnd = 0;
  TDateTime Date;
  TDateTime Expires;
  TDateTime LastModified;

  int64_t ContentLength() const { return contentLength_; }
  // Also sets ContentLengthGiven (a length of 0 or more).
  void SetContentLength(int64_t value) {
    contentLength_ = value;
    contentLengthGiven_ = value >= 0;
  }
  bool ContentLengthGiven() const { return contentLengthGiven_; }
  TIdHeaderList* CustomHeaders() const { return customHeaders_.get(); }
  // The lines as sent or as received.
  TIdHeaderList* HeaderLines() const { return headerLines_.get(); }

  VOR_PUBLISHED(VOR_FIELD(CacheControl), VOR_FIELD(Connection), VOR_FIELD(ContentEncoding), VOR_FIELD(ContentLanguage),
                VOR_PROPERTY(ContentLength, ContentLength, SetContentLength, -1), VOR_FIELD(ContentRangeEnd, 0),
                VOR_FIELD(ContentRangeStart, 0), VOR_FIELD(ContentType), VOR_FIELD(ContentVersion),
                VOR_READONLY(CustomHeaders, CustomHeaders), VOR_FIELD(Pragma))

  virtual void Clear();
  void Assign(const TPersistent* source) override;

 private:
  int64_t contentLength_ = -1;
  bool contentLengthGiven_ = false;
  std::unique_ptr<TIdHeaderList> customHeaders_;
  std::unique_ptr<TIdHeaderList> headerLines_;
};

class TIdRequestHeaderInfo : public TIdEntityHeaderInfo {
  VOR_CLASS(TIdRequestHeaderInfo, TIdEntityHeaderInfo)
  TIdRequestHeaderInfo();
  ~TIdRequestHeaderInfo() override;

  std::string Accept;
  std::string AcceptCharSet;
  std::string AcceptEncoding;
  std::string AcceptLanguage;
  std::string From;
  std::string Referer;
  std::string UserAgent;
  std::string Host;
  std::string ProxyConnection;
  std::string Username;
  std::string Password;
  bool BasicAuthentication = false;
  // The current server authentication scheme, or none.
  std::unique_ptr<TIdAuthentication> AuthScheme;

  VOR_PUBLISHED(VOR_FIELD(Accept), VOR_FIELD(AcceptCharSet), VOR_FIELD(AcceptEncoding), VOR_FIELD(AcceptLanguage),
                VOR_FIELD(BasicAuthentication, false), VOR_FIELD(From), VOR_FIELD(Password), VOR_FIELD(Referer),
                VOR_FIELD(UserAgent), VOR_FIELD(Username))

  void Clear() override;
  void Assign(const TPersistent* source) override;
};

class TIdHTTPRequest : public TIdRequestHeaderInfo {
  VOR_CLASS(TIdHTTPRequest, TIdRequestHeaderInfo)
  TIdHTTPRequest() = default;

  // The URL the caller gave, then the request-target that goes on the wire.
  std::string Target;
  TIdHTTPMethod Method = hmGet;
  TStream* BodySource = nullptr;  // not owned
  TIdHTTPConnectionType RouteKind = ctNormal;
};

class TIdResponseHeaderInfo : public TIdEntityHeaderInfo {
  VOR_CLASS(TIdResponseHeaderInfo, TIdEntityHeaderInfo)
  TIdResponseHeaderInfo() = default;

  std::string Location;
  std::string Server;
  std::string ProxyConnection;
  std::vector<std::string> WWWAuthenticate;
  std::vector<std::string> ProxyAuthenticate;

  void Clear() override;
  // Fills the fields from HeaderLines (the lines as received).
  void ProcessHeaders();
};

class TIdCustomHTTP;

class TIdHTTPResponse : public TIdResponseHeaderInfo {
  VOR_CLASS(TIdHTTPResponse, TIdResponseHeaderInfo)
  explicit TIdHTTPResponse(TIdCustomHTTP* client = nullptr) : client_(client) {}

  std::string StatusLine;
  TStream* BodyStream = nullptr;  // not owned

  // The second word of the status line as a number, -1 when it is none.
  int StatusCode() const;
  // Whether the connection stays open after this reply (see TIdCustomHTTP::KeepAlive).
  bool KeepAlive() const;

 private:
  TIdCustomHTTP* client_;
};

// One request/reply pair.
class TIdHTTPProtocol {
 public:
  explicit TIdHTTPProtocol(TIdCustomHTTP* client);
  TIdHTTPRequest Request;
  TIdHTTPResponse Response;
};

class TIdProxyConnectionInfo : public TPersistent {
  VOR_CLASS(TIdProxyConnectionInfo, TPersistent)
  TIdProxyConnectionInfo() = default;
  ~TIdProxyConnectionInfo() override;

  bool BasicAuthentication = false;
  std::string ProxyUsername;
  std::string ProxyPassword;
  const std::string& ProxyServer() const { return proxyServer_; }
  // Changing the server (without regard to case) or the port discards the proxy scheme.
  void SetProxyServer(const std::string& value);
  int32_t ProxyPort() const { return proxyPort_; }
  void SetProxyPort(int32_t value);
  // The current proxy authentication scheme, or none.
  std::unique_ptr<TIdAuthentication> Authentication;

  VOR_PUBLISHED(VOR_FIELD(BasicAuthentication, false), VOR_FIELD(ProxyPassword),
                VOR_PROPERTY(ProxyPort, ProxyPort, SetProxyPort, 0),
                VOR_PROPERTY(ProxyServer, ProxyServer, SetProxyServer), VOR_FIELD(ProxyUsername))

  void Clear();
  void Assign(const TPersistent* source) override;

 private:
  std::string proxyServer_;
  int32_t proxyPort_ = 0;
};

using TIdHTTPOnRedirectEvent =
    std::function<void(TObject* sender, std::string& dest, int& numRedirect, bool& handled, TIdHTTPMethod& method)>;
using TIdOnSelectAuthorization =
    std::function<void(TObject* sender, const TClass*& authenticationClass, TIdHeaderList* authInfo)>;
using TIdOnAuthorization = std::function<void(TObject* sender, TIdAuthentication* authentication, bool& handled)>;

class TIdCustomHTTP : public TIdTCPClient {
  VOR_CLASS(TIdCustomHTTP, TIdTCPClient)
  explicit TIdCustomHTTP(TComponent* owner = nullptr);
  ~TIdCustomHTTP() override;

  // Most header lines a reply may carry (one head).
  static constexpr int kMaxHeaderLines = 1000;
  // Most interim (100) replies before the final one.
  static constexpr int kMaxInterimReplies = 100;

  TIdHTTPProtocolVersion ProtocolVersion = pv1_1;
  TIdHTTPOptions HTTPOptions{hoForceEncodeParams};
  int32_t AuthRetries = 3;
  int32_t RedirectMaximum = 15;
  bool HandleRedirects = false;
  bool AllowCookies = true;

  TIdHTTPOnRedirectEvent OnRedirect;
  TIdOnSelectAuthorization OnSelectAuthorization;
  TIdOnSelectAuthorization OnSelectProxyAuthorization;
  TIdOnAuthorization OnAuthorization;
  TIdOnAuthorization OnProxyAuthorization;

  TIdCookieManager* CookieManager() const { return cookieManager_; }
  // An assigned manager is shared (not owned); an owned one is freed when another is assigned.
  void SetCookieManager(TIdCookieManager* manager);
  TIdProxyConnectionInfo* ProxyParams() const { return proxyParams_.get(); }
  TIdHTTPRequest* Request() const { return &protocol_->Request; }
  TIdHTTPResponse* Response() const { return &protocol_->Response; }
  void SetPort(int32_t port) override;

  // Posts the whole of `source` (from position 0) to `url` on a fresh connection, with HTTP/1.0
  // unless hoKeepOrigProtocol is set; the reply body is appended to `responseContent`.
  void Post(const std::string& url, TStream& source, TStream& responseContent);
  void Get(const std::string& url, TStream& responseContent);
  std::string Get(const std::string& url);
  // Runs one call: request, interim replies, redirects and authentication retries.
  void ExecuteRequest(TIdHTTPMethod method, const std::string& url, TStream* source, TStream* response);

  int StatusCode() const { return Response()->StatusCode(); }
  int ResponseCode() const { return StatusCode(); }
  const std::string& StatusLine() const { return Response()->StatusLine; }
  // Whether the connection stays open after the last reply: not when it is closed; under HTTP/1.0
  // only with "Connection: keep-alive" (or Proxy-Connection); under HTTP/1.1 unless either says
  // "close". The version is the client's current ProtocolVersion.
  bool KeepAlive();
  const TIdURI& CurrentURI() const { return currentURI_; }
  TIdURI& CurrentURI() { return currentURI_; }
  int RedirectCount = 0;
  int AuthRetryCount = 0;
  int ProxyAuthRetryCount = 0;
  // True for the manager the client made itself (its owner is the client).
  bool OwnsCookieManager() const { return cookieManager_ && cookieManager_->Owner() == this; }

  void Disconnect() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

  void ResolveRequestTarget();
  TIdHTTPConnectionType SelectRoute();
  // Opens (or reuses) the connection and sends the request. `reused` is set, before anything is
  // sent, to whether the request goes out on a connection kept from an earlier reply.
  void OpenRequestConnection(bool& reused);
  // KeepAlive, and the reply did not end its connection by its own version: an HTTP/1.0 reply
  // without "keep-alive" is the server's last on that connection (RFC 9112, 9.3), whatever the
  // client's version says about the connection.
  bool ConnectionOutlivesReply();
  // Sends the request and reads the reply's status line. A request that went out on a kept
  // connection and met its end (closed, reset, a failed send) before any byte of the reply came
  // back is sent once more on a fresh connection when its method is idempotent: the server closed
  // the kept connection while the request was on its way, so it never saw the request.
  void SendRequestAndReadStatus();
  void SendRequestHead();
  void ReadReplyHeaders();
  void StoreReplyCookies();
  TIdHTTPWhatsNext DecideNextStep();
  void ReadReplyBody(TStream* stream);
  [[noreturn]] void RaiseReplyError();

 private:
  void SendRequestBody();
  // The CONNECT exchange with the proxy, then TLS to the server behind it.
  void EstablishTunnel();
  TIdSSLIOHandlerSocket* TLSHandler() const;
  void DrainReplyBody();
  bool Authorize(bool proxy);
  void ReadChunkedBody(TStream& stream);
  [[noreturn]] void RaiseInvalidReply(const std::string& message);

  std::unique_ptr<TIdHTTPProtocol> protocol_;
  std::unique_ptr<TIdProxyConnectionInfo> proxyParams_;
  TIdURI currentURI_;
  TIdCookieManager* cookieManager_ = nullptr;
  bool following_ = false;    // the request being prepared follows a redirect
  bool crossOrigin_ = false;  // ... to another scheme, host or port than the caller's URL
  std::string tlsTarget_;     // host:port of the server TLS was started with on the open connection
};

class TIdHTTP : public TIdCustomHTTP {
  VOR_CLASS(TIdHTTP, TIdCustomHTTP)
  explicit TIdHTTP(TComponent* owner = nullptr) : TIdCustomHTTP(owner) {}

  int32_t GetPort() const { return Port(); }
  TIdHTTPRequest* GetRequest() const { return Request(); }
  TIdProxyConnectionInfo* GetProxyParams() const { return ProxyParams(); }

  VOR_PUBLISHED(VOR_PROPERTY(Port, GetPort, SetPort, 80), VOR_FIELD(ProtocolVersion, pv1_1),
                VOR_FIELD(HTTPOptions, TIdHTTPOptions{hoForceEncodeParams}), VOR_FIELD(AuthRetries, 3),
                VOR_FIELD(RedirectMaximum, 15), VOR_FIELD(HandleRedirects, false), VOR_FIELD(AllowCookies, true),
                VOR_PROPERTY(CookieManager, CookieManager, SetCookieManager), VOR_READONLY(ProxyParams, GetProxyParams),
                VOR_READONLY(Request, GetRequest), VOR_EVENT(OnRedirect), VOR_EVENT(OnSelectAuthorization),
                VOR_EVENT(OnSelectProxyAuthorization), VOR_EVENT(OnAuthorization), VOR_EVENT(OnProxyAuthorization))
};

}  // namespace vor
