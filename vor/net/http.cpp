/*
 * Runs HTTP requests over the inherited TCP client. ExecuteRequest loops over attempts: each one
 * resolves the target against currentURI_, chooses a direct, proxy, TLS or tunnelled route, sends
 * head and body, then reads status lines and headers until a final reply. DecideNextStep then
 * reads or drains the body and tells the loop to stop, follow a redirect, or retry with
 * credentials that Authorize gets from the program's handlers. ProcessHeaders fills the response
 * fields from its header lines. After a failure the connection stays open only when the reply was
 * read to its end and allows reuse.
 */
#include "vor/net/http.h"

#include <algorithm>

#include "vor/core/base64.h"
#include "vor/core/datetime.h"
#include "vor/core/strings.h"
#include "vor/net/exceptions.h"
#include "vor/net/http_parse.h"
#include "vor/net/internet_date.h"
#include "vor/net/ssl_io_handler.h"
#include "vor/text/ip_address.h"

namespace vor {

namespace {

// Discards what is written to it: the body of a redirect or of an authentication retry.
class TDiscardStream : public TStream {
  VOR_CLASS(TDiscardStream, TStream)
  TDiscardStream() = default;
  int64_t Read(void*, int64_t) override { return 0; }
  // Accepts every byte; only a positive count is added to the total.
  int64_t Write(const void*, int64_t count) override {
    size_ += count > 0 ? count : 0;
    return count;
  }
  // Seek ignores its arguments and answers the count of bytes written so far; SetSize does
  // nothing, so nothing here can be rewound.
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  void SetSize(int64_t) override {}

 private:
  int64_t size_ = 0;
};

constexpr const char* MethodKeyword(TIdHTTPMethod m) {
  switch (m) {
    case hmHead:
      return "HEAD ";
    case hmGet:
      return "GET ";
    case hmPost:
      return "POST ";
    case hmOptions:
      return "OPTIONS ";
    case hmTrace:
      return "TRACE ";
    case hmPut:
      return "PUT ";
    case hmDelete:
      return "DELETE ";
    case hmConnect:
      return "CONNECT ";
  }
  // Reached only for a value outside the enumeration; such a method goes out as GET.
  return "GET ";
}

std::string DefaultPortFor(const std::string& protocol) {
  if (SameText(protocol, "http")) return "80";
  if (SameText(protocol, "https")) return "443";
  // Any other scheme has no default port and ends the request with an exception whose text is
  // empty.
  throw EIdUnknownProtocol("");
}

// Accepts only text that TryStrToInt64 reads as a number from 0 to 65535; "70000" raises
// EIdURIException with the text quoted.
int PortNumber(const std::string& port) {
  int64_t v = 0;
  if (!TryStrToInt64(port, v) || v < 0 || v > 65535) {
    throw EIdURIException::CreateFmt("Invalid port number: %s", port);
  }
  return static_cast<int>(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Authentication

std::string TIdBasicAuthentication::Authentication() {
  // Each call advances currentStep_ and builds the value afresh: user "u" and password "p" give
  // "Basic " followed by the Base64 of "u:p".
  ++currentStep_;
  return "Basic " + Base64Encode(Username + ":" + Password);
}

// Looks for "realm=" in each challenge without regard to case and answers the first found. A
// quoted realm runs to the next quote, or to the end when none follows: realm="Files",
// charset=UTF-8 gives Files. An unquoted one runs to the next comma and is trimmed: realm=x, y
// gives x.
std::string TIdBasicAuthentication::Realm() const {
  for (const std::string& value : AuthParams) {
    const std::size_t at = LowerCase(value).find("realm=");
    if (at == std::string::npos) continue;
    std::string realm = value.substr(at + 6);
    if (!realm.empty() && realm[0] == '"') {
      const std::size_t close = realm.find('"', 1);
      return realm.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return Trim(realm.substr(0, realm.find(',')));
  }
  return {};
}

// Only the Basic scheme is known, matched without regard to case; every other scheme gives
// nullptr, which Authorize treats as a challenge it cannot answer.
const TClass* FindAuthClass(std::string_view scheme) {
  if (SameText(scheme, "Basic")) return &TIdBasicAuthentication::StaticClass();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Header objects

TIdEntityHeaderInfo::TIdEntityHeaderInfo()
    : customHeaders_(std::make_unique<TIdHeaderList>()), headerLines_(std::make_unique<TIdHeaderList>(1024)) {}

TIdEntityHeaderInfo::~TIdEntityHeaderInfo() = default;

void TIdEntityHeaderInfo::Clear() {
  ContentType = "text/html";
  SetContentLength(-1);
  ContentRangeStart = 0;
  ContentRangeEnd = 0;
  Date = TDateTime(0.0);
  Expires = TDateTime(0.0);
  LastModified = TDateTime(0.0);
  Connection.clear();
  ContentVersion.clear();
  ContentEncoding.clear();
  ContentLanguage.clear();
  headerLines_->Clear();
}

// Copies every entity field, the length together with its given flag, and the lines of both header
// lists; a source of another class goes to TPersistent::Assign.
void TIdEntityHeaderInfo::Assign(const TPersistent* source) {
  const auto* src = source ? source->As<TIdEntityHeaderInfo>() : nullptr;
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  CacheControl = src->CacheControl;
  Connection = src->Connection;
  ContentEncoding = src->ContentEncoding;
  ContentLanguage = src->ContentLanguage;
  ContentType = src->ContentType;
  ContentVersion = src->ContentVersion;
  Pragma = src->Pragma;
  ContentRangeStart = src->ContentRangeStart;
  ContentRangeEnd = src->ContentRangeEnd;
  Date = src->Date;
  Expires = src->Expires;
  LastModified = src->LastModified;
  contentLength_ = src->contentLength_;
  contentLengthGiven_ = src->contentLengthGiven_;
  customHeaders_->Assign(src->customHeaders_.get());
  headerLines_->Assign(src->headerLines_.get());
}

TIdRequestHeaderInfo::TIdRequestHeaderInfo() = default;
TIdRequestHeaderInfo::~TIdRequestHeaderInfo() = default;

void TIdRequestHeaderInfo::Clear() {
  TIdEntityHeaderInfo::Clear();
  Accept = "text/html, */*";
  AcceptCharSet.clear();
  AcceptEncoding.clear();
  AcceptLanguage.clear();
  From.clear();
  Referer.clear();
  UserAgent = "Mozilla/3.0 (compatible; Net Client Library)";
  Host.clear();
  ProxyConnection.clear();
  Username.clear();
  Password.clear();
  BasicAuthentication = false;
  // Dropping the scheme makes the next request build a new one from the credentials.
  AuthScheme.reset();
}

void TIdRequestHeaderInfo::Assign(const TPersistent* source) {
  TIdEntityHeaderInfo::Assign(source);
  // The entity part is copied first; the request fields follow only for a request source. The live
  // AuthScheme is not copied, only the credentials it would be built from.
  if (const auto* src = source ? source->As<TIdRequestHeaderInfo>() : nullptr) {
    Accept = src->Accept;
    AcceptCharSet = src->AcceptCharSet;
    AcceptEncoding = src->AcceptEncoding;
    AcceptLanguage = src->AcceptLanguage;
    From = src->From;
    Referer = src->Referer;
    UserAgent = src->UserAgent;
    Host = src->Host;
    ProxyConnection = src->ProxyConnection;
    Username = src->Username;
    Password = src->Password;
    BasicAuthentication = src->BasicAuthentication;
  }
}

void TIdResponseHeaderInfo::Clear() {
  TIdEntityHeaderInfo::Clear();
  Location.clear();
  Server.clear();
  ProxyConnection.clear();
  WWWAuthenticate.clear();
  ProxyAuthenticate.clear();
}

// Sets each field from the first header line of its name, leaving it empty or at its default when
// the header is missing; the authenticate challenges keep every line. It runs after the lines are
// read and replaces whatever the fields held.
void TIdResponseHeaderInfo::ProcessHeaders() {
  const TIdHeaderList& h = *HeaderLines();
  Location = h.Values("Location");
  Server = h.Values("Server");
  ProxyConnection = h.Values("Proxy-Connection");
  ContentRangeStart = 0;
  ContentRangeEnd = 0;
  const std::string range = h.Values("Content-Range");
  if (!range.empty()) {
    // "bytes 0-499/1234": the word after the unit, split at "-" and "/".
    const std::size_t space = range.find(' ');
    const std::string bounds = space == std::string::npos ? range : Trim(std::string_view(range).substr(space + 1));
    const std::size_t dash = bounds.find('-');
    const std::size_t slash = bounds.find('/');
    int64_t v = 0;
    // A bound that does not parse or is negative leaves its field at 0. "bytes 0-499/1234" gives
    // start 0 and end 499; the total after the slash is not kept.
    if (TryStrToInt64(std::string_view(bounds).substr(0, dash), v) && v >= 0) ContentRangeStart = v;
    if (dash != std::string::npos &&
        TryStrToInt64(std::string_view(bounds).substr(
                          dash + 1, slash == std::string::npos ? std::string::npos : slash - dash - 1),
                      v) &&
        v >= 0) {
      ContentRangeEnd = v;
    }
  }
  WWWAuthenticate = h.Extract("WWW-Authenticate");
  ProxyAuthenticate = h.Extract("Proxy-Authenticate");
  Connection = h.Values("Connection");
  ContentVersion = h.Values("Content-Version");
  ContentEncoding = h.Values("Content-Encoding");
  ContentLanguage = h.Values("Content-Language");
  ContentType = h.Values("Content-Type");
  // A missing or invalid Content-Length becomes -1, the value Clear uses for no length;
  // ReadReplyHeaders rejects the invalid case afterwards.
  const std::optional<int64_t> length = ParseContentLength(h.Values("Content-Length"));
  SetContentLength(length ? *length : -1);
  Date = GMTToLocalDateTime(h.Values("Date"));
  LastModified = GMTToLocalDateTime(h.Values("Last-Modified"));
  const std::string expires = h.Values("Expires");
  int64_t seconds = 0;
  // A plain count of seconds below 2^40 is taken as relative to now and converted to days: "3600"
  // gives now plus about 0.0417 days. Anything else is parsed as an HTTP date.
  if (!expires.empty() && TryStrToInt64(expires, seconds) && seconds >= 0 && seconds < (int64_t{1} << 40)) {
    Expires = TDateTime(Now().Value + static_cast<double>(seconds) / 86400.0);
  } else {
    Expires = GMTToLocalDateTime(expires);
  }
  Pragma = h.Values("Pragma");
  CacheControl = h.Values("Cache-Control");
}

// Parsed from StatusLine on every call, so it matches the line last read, interim or final.
int TIdHTTPResponse::StatusCode() const {
  return ParseStatusCode(StatusLine);
}

// Without a client the response never counts as kept alive.
bool TIdHTTPResponse::KeepAlive() const {
  return client_ ? client_->KeepAlive() : false;
}

TIdHTTPProtocol::TIdHTTPProtocol(TIdCustomHTTP* client) : Response(client) {}

TIdProxyConnectionInfo::~TIdProxyConnectionInfo() = default;

void TIdProxyConnectionInfo::SetProxyServer(const std::string& value) {
  // A different proxy name (compared without case) or port drops the cached proxy scheme, so
  // credentials made for one proxy are not sent to another.
  if (!SameText(value, proxyServer_)) Authentication.reset();
  proxyServer_ = value;
}

void TIdProxyConnectionInfo::SetProxyPort(int32_t value) {
  if (value != proxyPort_) Authentication.reset();
  proxyPort_ = value;
}

void TIdProxyConnectionInfo::Clear() {
  proxyServer_.clear();
  proxyPort_ = 0;
  ProxyUsername.clear();
  ProxyPassword.clear();
  BasicAuthentication = false;
  Authentication.reset();
}

// Goes through the setters so that a different proxy also drops this object's cached scheme; the
// source's scheme itself is not copied.
void TIdProxyConnectionInfo::Assign(const TPersistent* source) {
  if (const auto* src = source ? source->As<TIdProxyConnectionInfo>() : nullptr) {
    SetProxyServer(src->proxyServer_);
    SetProxyPort(src->proxyPort_);
    ProxyUsername = src->ProxyUsername;
    ProxyPassword = src->ProxyPassword;
    BasicAuthentication = src->BasicAuthentication;
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// The client

TIdCustomHTTP::TIdCustomHTTP(TComponent* owner)
    : TIdTCPClient(owner),
      protocol_(std::make_unique<TIdHTTPProtocol>(this)),
      proxyParams_(std::make_unique<TIdProxyConnectionInfo>()) {
  // Going through this class's SetPort also writes "80" into currentURI_.Port. Clear gives both
  // header objects their defaults.
  SetPort(80);
  protocol_->Request.Clear();
  protocol_->Response.Clear();
}

TIdCustomHTTP::~TIdCustomHTTP() {
  // A manager this client does not own is told to stop notifying it, since it may outlive the
  // client.
  if (cookieManager_ && !OwnsCookieManager()) cookieManager_->RemoveFreeNotification(this);
  // An owned manager is one of this component's components and goes with them.
}

void TIdCustomHTTP::SetPort(int32_t port) {
  TIdTCPClient::SetPort(port);
  // Keeps the port of the current URI, held as text, in step with the socket's.
  currentURI_.Port = IntToStr(port);
}

void TIdCustomHTTP::SetCookieManager(TIdCookieManager* manager) {
  if (manager == cookieManager_) return;
  TIdCookieManager* old = cookieManager_;
  // Whether the old manager is owned is read before the member changes: an owned one is deleted,
  // any other only stops notifying this client.
  const bool owned = OwnsCookieManager();
  cookieManager_ = manager;
  if (old) {
    if (owned) {
      delete old;
    } else {
      old->RemoveFreeNotification(this);
    }
  }
  // The new manager reports its own destruction through Notification, which clears the pointer.
  if (manager) manager->FreeNotification(this);
}

void TIdCustomHTTP::Notification(TComponent* component, TOperation operation) {
  TIdTCPClient::Notification(component, operation);
  // Clears the pointer when the manager in use is being freed, so it is not used after that.
  if (operation == opRemove && component == cookieManager_) cookieManager_ = nullptr;
}

// Decides from the last reply whether the connection may stay open; a closed connection never
// does.
bool TIdCustomHTTP::KeepAlive() {
  if (!Connected()) return false;
  const std::string connection = Trim(Response()->Connection);
  const std::string proxyConnection = Trim(Response()->ProxyConnection);
  // Under HTTP/1.0 the connection is kept only when Connection or Proxy-Connection says
  // keep-alive, in any case.
  if (ProtocolVersion == pv1_0) return SameText(connection, "KEEP-ALIVE") || SameText(proxyConnection, "KEEP-ALIVE");
  // Under HTTP/1.1 it is kept unless either header says close.
  return !SameText(connection, "CLOSE") && !SameText(proxyConnection, "CLOSE");
}

bool TIdCustomHTTP::ConnectionOutlivesReply() {
  if (!KeepAlive()) return false;
  const TIdHTTPResponse& resp = *Response();
  // A reply whose status line is HTTP/1.0 must ask for keep-alive itself even when this client
  // speaks 1.1: "HTTP/1.0 200 OK" without a Connection header closes the connection.
  if (!resp.StatusLine.starts_with("HTTP/1.0")) return true;
  return SameText(Trim(resp.Connection), "KEEP-ALIVE") || SameText(Trim(resp.ProxyConnection), "KEEP-ALIVE");
}

void TIdCustomHTTP::Disconnect() {
  TIdTCPClient::Disconnect();
  TIdHTTPRequest& req = *Request();
  // A finished request scheme is dropped so the next connection starts a new exchange. An
  // unfinished one stays for the retry, and the proxy scheme is only reset, not dropped.
  if (req.AuthScheme && req.AuthScheme->Completed()) req.AuthScheme.reset();
  if (proxyParams_->Authentication) proxyParams_->Authentication->Reset();
}

void TIdCustomHTTP::Post(const std::string& url, TStream& source, TStream& responseContent) {
  if (Connected()) Disconnect();
  // Every POST starts on a new connection. Unless hoKeepOrigProtocol is set it is sent as
  // HTTP/1.0, and the previous version is put back once ExecuteRequest returns.
  if (HTTPOptions.Contains(hoKeepOrigProtocol)) {
    ExecuteRequest(hmPost, url, &source, &responseContent);
    return;
  }
  const TIdHTTPProtocolVersion old = ProtocolVersion;
  ProtocolVersion = pv1_0;
  ExecuteRequest(hmPost, url, &source, &responseContent);
  ProtocolVersion = old;
}

void TIdCustomHTTP::Get(const std::string& url, TStream& responseContent) {
  ExecuteRequest(hmGet, url, nullptr, &responseContent);
}

std::string TIdCustomHTTP::Get(const std::string& url) {
  TMemoryStream body;
  Get(url, body);
  return std::string(body.View());
}

void TIdCustomHTTP::ExecuteRequest(TIdHTTPMethod method, const std::string& url, TStream* source, TStream* response) {
  TIdHTTPRequest& req = *Request();
  TIdHTTPResponse& resp = *Response();
  // Where the caller's stream stood before the request. A followed redirect cuts the stream back
  // to this point, so only the final reply's body stays in it.
  const int64_t replyStart = response ? response->Position() : 0;
  // The retry counts hold for one call: Authorize raises them, and DecideNextStep stops trying
  // once they reach AuthRetries.
  AuthRetryCount = 0;
  ProxyAuthRetryCount = 0;
  req.Target = url;
  req.Method = method;
  req.BodySource = source;
  resp.BodyStream = response;
  following_ = false;
  crossOrigin_ = false;
  try {
    for (bool done = false; !done;) {
      // Every pass counts toward RedirectMaximum; a pass that ends in an authentication retry
      // takes its count back below.
      ++RedirectCount;
      ResolveRequestTarget();
      SendRequestAndReadStatus();
      int interim = 0;
      // The first status line was read with the request. Each further one follows a 100 Continue
      // reply, whose headers are read and whose cookies are stored like any other's.
      for (bool first = true;; first = false) {
        if (!first) resp.StatusLine = ReadLine();
        ReadReplyHeaders();
        StoreReplyCookies();
        // The count includes the final reply: with a limit of 3, the fourth reply read raises,
        // whatever its status.
        if (++interim > kMaxInterimReplies) RaiseInvalidReply("Too many interim replies");
        if (resp.StatusCode() != 100) break;
      }
      switch (DecideNextStep()) {
        case wnJustExit:
          done = true;
          break;
        case wnGoToURL:
          if (response) {
            // Cuts the caller's stream back to its starting point, dropping anything written
            // during this pass.
            response->SetPosition(replyStart);
            response->SetSize(replyStart);
          }
          following_ = true;
          // An accepted 401/407 whose connection the server closed comes back here too; its
          // attempts keep counting, or a server that always does so would be asked forever.
          if (resp.StatusCode() == 401 || resp.StatusCode() == 407) {
            following_ = false;
            break;
          }
          AuthRetryCount = 0;
          ProxyAuthRetryCount = 0;
          break;
        case wnAuthRequest:
          // An authentication retry uses up no redirect. It goes back to the url the caller gave,
          // with the origin flags cleared.
          --RedirectCount;
          req.Target = url;
          following_ = false;
          crossOrigin_ = false;
          break;
        case wnDontKnowWhatToDo:
          throw EIdException("Undefined situation");
      }
    }
  } catch (const EIdHTTPProtocolException&) {
    // The reply was read to its end: the connection may carry the next request.
    try {
      // The connection is closed unless the reply allows another request on it. Errors while
      // closing are dropped so the protocol error reaches the caller.
      if (!ConnectionOutlivesReply()) Disconnect();
    } catch (...) {
    }
    throw;
  } catch (...) {
    // Anything else may have left part of a reply unread: the connection is of no further use.
    try {
      // Errors from closing are dropped so the original exception is the one rethrown.
      Disconnect();
    } catch (...) {
    }
    throw;
  }
  // A finished request leaves the connection open only when the last reply allows it;
  // RedirectCount starts from zero for the next call.
  if (!ConnectionOutlivesReply()) Disconnect();
  RedirectCount = 0;
}

void TIdCustomHTTP::ResolveRequestTarget() {
  TIdHTTPRequest& req = *Request();
  const TIdURI uri(req.Target);
  const bool hasHost = !uri.Host.empty();
  // A reference without a host (a relative redirect) stays with the current server and its scheme:
  // a relative redirect from an https server must not fall back to plain http.
  const std::string protocol = !uri.Protocol.empty()                       ? uri.Protocol
                               : !hasHost && !currentURI_.Protocol.empty() ? currentURI_.Protocol
                                                                           : std::string("http");
  const std::string host = hasHost ? uri.Host : currentURI_.Host;
  std::string port;
  if (!uri.Port.empty()) {
    port = uri.Port;
  } else if (hasHost || currentURI_.Port.empty() || currentURI_.Port == "0") {
    // A URL with a host of its own gets its protocol's port; a relative one keeps the current port,
    // so a relative redirect from an http server on port 443 stays on that server.
    port = DefaultPortFor(protocol);
  } else {
    port = currentURI_.Port;
  }

  // While following a redirect, any change of scheme, host or port marks the request cross-origin.
  // The flag stays set for the later passes of this call, so returning to the first server does
  // not bring back the cleared credentials.
  if (following_ &&
      (!SameText(protocol, currentURI_.Protocol) || !SameText(host, currentURI_.Host) || port != currentURI_.Port)) {
    crossOrigin_ = true;
  }
  if (crossOrigin_) {
    // Credentials of the caller's target stay with it.
    req.Username.clear();
    req.Password.clear();
    req.BasicAuthentication = false;
    req.AuthScheme.reset();
  }
  // Credentials in the URL itself win over those of the request, even after a cross-origin
  // redirect.
  if (!uri.Username.empty()) {
    req.Username = uri.Username;
    req.Password = uri.Password;
  }
  currentURI_.Username = req.Username;
  currentURI_.Password = req.Password;

  // The path is merged so that a relative path resolves against the current one. Document and
  // parameters come from the new URL only, and any fragment is dropped.
  currentURI_.Path = MergePath(currentURI_.Path, uri.Path);
  currentURI_.Document = uri.Document;
  currentURI_.Params = uri.Params;
  currentURI_.Bookmark.clear();
  currentURI_.Host = host;
  currentURI_.Protocol = protocol;
  currentURI_.Port = port;

  // The request line carries the path form; SelectRoute puts the full URL here instead when a
  // plain proxy is used.
  req.Target = currentURI_.Path + currentURI_.Document + currentURI_.Params;
  // OPTIONS with the document "*" asks about the server as a whole, so the target is just "*".
  if (req.Method == hmOptions && currentURI_.Document == "*") req.Target = "*";

  // OPTIONS, TRACE, PUT and DELETE are refused under HTTP/1.0 before anything is sent.
  if ((req.Method == hmOptions || req.Method == hmTrace || req.Method == hmPut || req.Method == hmDelete) &&
      ProtocolVersion != pv1_1) {
    throw EIdException("This request method is supported in HTTP 1.1");
  }
  // POST and PUT announce the whole size of their source, or 0 without one; other methods set -1
  // so no Content-Length line is written. The Host value below leaves out the port only when it is
  // 80, so an https target on 443 still names :443.
  if (req.Method == hmPost || req.Method == hmPut) {
    req.SetContentLength(req.BodySource ? req.BodySource->Size() : 0);
  } else {
    req.SetContentLength(-1);
  }
  // An IPv6 host goes into the Host header in brackets, as in the URL (RFC 7230 5.4).
  req.Host = port == "80" ? UrlHost(host) : UrlHost(host) + ":" + port;
}

// Answers the handler only when it is a TLS handler; a plain handler gives nullptr.
TIdSSLIOHandlerSocket* TIdCustomHTTP::TLSHandler() const {
  TIdIOHandler* handler = IOHandler();
  return handler ? handler->As<TIdSSLIOHandlerSocket>() : nullptr;
}

TIdHTTPConnectionType TIdCustomHTTP::SelectRoute() {
  const bool https = SameText(currentURI_.Protocol, "https");
  TIdSSLIOHandlerSocket* tls = TLSHandler();
  // An https URL needs a TLS handler, with or without a proxy.
  if (https && !tls) throw EIdIOHandlerPropInvalid("IOHandler value is not valid");
  // A kept connection serves an https request only when TLS runs on it to that very server, and a
  // plain request only when it carries no TLS.
  const std::string tlsTarget = currentURI_.Host + ":" + currentURI_.Port;
  // An open socket whose TLS state or target does not fit this request is closed, so the steps
  // below start from a fresh connection.
  if (tls && SocketOpen() && (https ? !tls->TLSActive() || !SameText(tlsTarget_, tlsTarget) : tls->TLSActive())) {
    Disconnect();
  }
  // Without a proxy the socket goes straight to the URL's host and port; a change of either closes
  // the current connection first.
  if (proxyParams_->ProxyServer().empty()) {
    const int port = PortNumber(currentURI_.Port);
    if (!SameText(Host(), currentURI_.Host) || Port() != port) {
      if (SocketOpen()) Disconnect();
      SetHost(currentURI_.Host);
      SetPort(port);
    }
    if (https) {
      // TLS is switched on only for a connection about to be opened; an open one already passed
      // the check above.
      if (!SocketOpen()) tls->SetPassThrough(false);
      return ctSSL;
    }
    if (tls) tls->SetPassThrough(true);
    return ctNormal;
  }
  if (!SameText(Host(), proxyParams_->ProxyServer()) || Port() != proxyParams_->ProxyPort()) {
    if (SocketOpen()) Disconnect();
    SetHost(proxyParams_->ProxyServer());
    // The base class's SetPort is used so the proxy's port does not overwrite currentURI_.Port,
    // which still names the target server.
    TIdTCPClient::SetPort(proxyParams_->ProxyPort());
  }
  if (https) {
    // The proxy is reached in plain; TLS starts inside its tunnel.
    if (!SocketOpen()) tls->SetPassThrough(true);
    return ctSSLProxy;
  }
  if (tls) tls->SetPassThrough(true);
  // A plain proxy gets the full URL from currentURI_ as the request target.
  Request()->Target = currentURI_.GetFullURI(false, false);
  return ctProxy;
}

void TIdCustomHTTP::EstablishTunnel() {
  TIdHTTPRequest& req = *Request();
  TIdHTTPResponse& resp = *Response();
  TIdProxyConnectionInfo& proxy = *proxyParams_;
  // Opens a CONNECT tunnel through the proxy and starts TLS to the target inside it. The target is
  // host:port, with an IPv6 host in brackets as in a URL.
  const std::string target = UrlHost(currentURI_.Host) + ":" + currentURI_.Port;
  for (;;) {
    // Proxy credentials given as plain settings become a Basic scheme once; later rounds reuse the
    // scheme that Authorize set up.
    if (!proxy.Authentication && proxy.BasicAuthentication) {
      auto basic = std::make_unique<TIdBasicAuthentication>();
      basic->Username = proxy.ProxyUsername;
      basic->Password = proxy.ProxyPassword;
      proxy.Authentication = std::move(basic);
    }
    // The head is built here rather than by SendRequestHead, so none of the request's other
    // headers, custom lines, cookies or Authorization reach the proxy.
    std::string head = "CONNECT " + target + (ProtocolVersion == pv1_0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    head += "Host: " + req.Host + "\r\n";
    if (!req.UserAgent.empty()) head += "User-Agent: " + req.UserAgent + "\r\n";
    head += "Pragma: no-cache\r\nProxy-Connection: keep-alive\r\n";
    if (proxy.Authentication) head += "Proxy-Authorization: " + proxy.Authentication->Authentication() + "\r\n";
    head += "\r\n";
    WriteBytes(head.data(), static_cast<int64_t>(head.size()));
    resp.StatusLine = ReadLine();
    if (resp.StatusLine.empty()) {
      // Taken as a success that ends with the connection.
      resp.Clear();
      resp.StatusLine = "HTTP/1.0 200 OK";
      resp.Connection = "close";
    } else {
      ReadReplyHeaders();
    }
    const int code = resp.StatusCode();
    // Only a 200 opens the tunnel; any other status, unless it is a 407 that Authorize accepts,
    // ends in an error below.
    if (code == 200) break;
    // A 407 is retried while attempts remain and Authorize found credentials. A kept connection is
    // first drained of the refusal's body; otherwise a new connection to the proxy is opened
    // before the next CONNECT.
    if (code == 407 && ProxyAuthRetryCount < AuthRetries && Authorize(true)) {
      const bool keep = KeepAlive();
      if (keep) DrainReplyBody();
      if (!keep || !Connected()) {
        Disconnect();
        Connect(ReadTimeout);
      }
      continue;
    }
    // A refused proxy login drops the scheme, so the next request starts over from the stored
    // settings.
    if (code == 407) proxy.Authentication.reset();
    try {
      RaiseReplyError();
    } catch (...) {
      // No request may follow on a connection whose tunnel was refused.
      Disconnect();
      throw;
    }
  }
  // StartTLS gets the target's host, not the proxy's; tlsTarget_ records the tunnel's target for
  // the reuse test in SelectRoute.
  TLSHandler()->StartTLS(currentURI_.Host);
  tlsTarget_ = target;
}

namespace {

// Methods that may be sent again after a failure on a reused connection; POST and CONNECT are not
// among them.
bool IsIdempotent(TIdHTTPMethod method) {
  switch (method) {
    case hmGet:
    case hmHead:
    case hmOptions:
    case hmTrace:
    case hmPut:
    case hmDelete:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TIdCustomHTTP::SendRequestAndReadStatus() {
  TIdHTTPResponse& resp = *Response();
  bool reused = false;
  // A request is repeated once, and only when it went out on a reused connection, its method is
  // idempotent and no reply bytes are buffered. A GET on a kept connection that the server closed
  // while idle is sent again on a new one; a POST failing the same way reaches the caller.
  const auto repeatable = [&] { return reused && IsIdempotent(Request()->Method) && InputBuffer().Count() == 0; };
  try {
    OpenRequestConnection(reused);
    resp.StatusLine = ReadLine();
    return;
  } catch (const EIdConnClosedGracefully&) {
    if (!repeatable()) throw;
  } catch (const EIdSocketError&) {
    if (!repeatable()) throw;
  }
  // The second attempt has no retry of its own: its errors propagate.
  Disconnect();
  OpenRequestConnection(reused);
  resp.StatusLine = ReadLine();
}

// Chooses the route, decides whether the previous connection may be used, connects when not, and
// writes head and body as one batch.
void TIdCustomHTTP::OpenRequestConnection(bool& reused) {
  TIdHTTPRequest& req = *Request();
  req.RouteKind = SelectRoute();
  // HTTP/1.0 has no persistent connections by default, so unless the caller set them, a direct
  // request asks for keep-alive in Connection and a plain proxy request in Proxy-Connection.
  if (ProtocolVersion == pv1_0) {
    if (req.RouteKind == ctNormal && req.Connection.empty()) req.Connection = "keep-alive";
    if (req.RouteKind == ctProxy && req.ProxyConnection.empty()) req.ProxyConnection = "keep-alive";
  }
  // TLS routes send no Connection header, whatever the caller set.
  if (req.RouteKind == ctSSL || req.RouteKind == ctSSLProxy) req.Connection.clear();
  // The previous reply decides whether its connection may carry this request; a server that has
  // closed it in the meantime shows up as an end of stream already queued, so a poll without
  // waiting finds it.
  if (SocketOpen() && !ConnectionOutlivesReply()) Disconnect();
  if (SocketOpen()) {
    // The poll reads what is already queued without waiting, and the input buffer is then reset
    // before the new request.
    FillInputBuffer(false, 0, false);
    InputBuffer().Reset();
  }
  // reused tells the caller the request went out on an existing connection, which allows one
  // retry.
  reused = Connected();
  if (!reused) {
    Connect(ReadTimeout);
    // A direct TLS connection records its target for the reuse test in SelectRoute; a tunnel
    // records it in EstablishTunnel.
    if (req.RouteKind == ctSSL) tlsTarget_ = currentURI_.Host + ":" + currentURI_.Port;
    if (req.RouteKind == ctSSLProxy) EstablishTunnel();
  }

  // Head and body are written as one batch. On failure the batch is still ended, and an error from
  // ending it is dropped so the first error propagates.
  BeginWriteBatch();
  try {
    SendRequestHead();
    SendRequestBody();
  } catch (...) {
    try {
      EndWriteBatch();
    } catch (...) {
    }
    throw;
  }
  EndWriteBatch();
}

void TIdCustomHTTP::SendRequestHead() {
  TIdHTTPRequest& req = *Request();
  TIdHeaderList& lines = *req.HeaderLines();
  // The lines are rebuilt for every request from the fields. This list was made with a fold width
  // of 1024, so only very long values are folded.
  lines.Clear();
  // Empty fields write no line. SetValue replaces the first line of the same name, so a field set
  // later overrides a custom line of that name written before it.
  const auto set = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) lines.SetValue(name, value);
  };
  set("Connection", req.Connection);
  set("Content-Version", req.ContentVersion);
  set("Content-Encoding", req.ContentEncoding);
  set("Content-Language", req.ContentLanguage);
  set("Content-Type", req.ContentType);
  // Only a known length is written: -1 leaves the line out, while 0 is sent as "0".
  if (req.ContentLength() >= 0) set("Content-Length", IntToStr(req.ContentLength()));
  set("Cache-control", req.CacheControl);
  if (req.Date.Value > 0) set("Date", DateTimeToInternetStr(req.Date));
  if (req.Expires.Value > 0) set("Expires", DateTimeToInternetStr(req.Expires));
  set("Pragma", req.Pragma);
  // Custom lines are copied as they stand, after the entity fields and before the request fields.
  // A custom Host or Accept line is replaced by a non-empty field of that name; a custom
  // Content-Type only adds a second line.
  for (const std::string& custom : req.CustomHeaders()->Lines()) lines.Add(custom);
  set("Proxy-Connection", req.ProxyConnection);
  set("Host", req.Host);
  set("Accept", req.Accept);
  set("Accept-Charset", req.AcceptCharSet);
  set("Accept-Encoding", req.AcceptEncoding);
  set("Accept-Language", req.AcceptLanguage);
  set("From", req.From);
  set("Referer", req.Referer);
  set("User-Agent", req.UserAgent);
  if (req.LastModified.Value > 0) set("If-Modified-Since", DateTimeToInternetStr(req.LastModified));
  // Range is sent when either bound is set: start 500 and end 0 give "bytes=500-", start 0 and end
  // 499 give "bytes=0-499".
  if (req.ContentRangeStart != 0 || req.ContentRangeEnd != 0) {
    std::string range = "bytes=" + IntToStr(req.ContentRangeStart) + "-";
    if (req.ContentRangeEnd != 0) range += IntToStr(req.ContentRangeEnd);
    set("Range", range);
  }
  // Basic credentials on the request become a scheme once; a scheme from Authorize is used as it
  // is, and each call of Authentication advances its step.
  if (!req.AuthScheme && req.BasicAuthentication) {
    auto basic = std::make_unique<TIdBasicAuthentication>();
    basic->Username = req.Username;
    basic->Password = req.Password;
    req.AuthScheme = std::move(basic);
  }
  if (req.AuthScheme) set("Authorization", req.AuthScheme->Authentication());
  TIdProxyConnectionInfo& proxy = *proxyParams_;
  if (!proxy.Authentication && proxy.BasicAuthentication) {
    auto basic = std::make_unique<TIdBasicAuthentication>();
    basic->Username = proxy.ProxyUsername;
    basic->Password = proxy.ProxyPassword;
    proxy.Authentication = std::move(basic);
  }
  if (proxy.Authentication) set("Proxy-Authorization", proxy.Authentication->Authentication());
  // Cookies marked secure go only where TLS carries them.
  if (cookieManager_) {
    set("Cookie", cookieManager_->CookieHeaderFor(currentURI_, req.RouteKind == ctSSL || req.RouteKind == ctSSLProxy));
  }
  // After a cross-origin redirect the first Authorization line is removed, even one that came from
  // the custom headers.
  if (crossOrigin_) lines.SetValue("Authorization", "");

  std::string head;
  head.reserve(256);
  head += MethodKeyword(req.Method);
  head += req.Target;
  head += ProtocolVersion == pv1_0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  // Lines are written in list order, each with CR LF; empty lines are skipped so none can end the
  // head early.
  for (const std::string& line : lines.Lines()) {
    if (line.empty()) continue;
    head += line;
    head += "\r\n";
  }
  head += "\r\n";
  WriteBytes(head.data(), static_cast<int64_t>(head.size()));
}

void TIdCustomHTTP::SendRequestBody() {
  TIdHTTPRequest& req = *Request();
  // Only POST and PUT send a body, and the whole source goes out from position 0, wherever the
  // stream stood before.
  if ((req.Method != hmPost && req.Method != hmPut) || !req.BodySource) return;
  TStream& body = *req.BodySource;
  body.SetPosition(0);
  const int64_t total = body.Size();
  const int piece = SendBufferSize > 0 ? SendBufferSize : kBufferSizeDefault;
  // One buffer of at most one send piece, and at least one byte, so an empty source still gets a
  // valid buffer.
  std::vector<uint8_t> block(static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(total, 1), piece)));
  BeginWork(wmWrite, total);
  try {
    int64_t left = total;
    while (left > 0) {
      const int64_t want = std::min<int64_t>(left, piece);
      const int64_t got = body.Read(block.data(), want);
      // A source that ends before the Size it announced raises EIdNoDataToRead, since the
      // Content-Length already sent could not be met.
      if (got <= 0) throw EIdNoDataToRead("No data to read.");
      WriteBytes(block.data(), got);
      left -= got;
      // The head and the first 64 KiB go together; after that, 64 KiB per send.
      if (WriteBatchSize() >= kCoalesceLimit) FlushWriteBatch();
    }
  } catch (...) {
    EndWork(wmWrite);
    throw;
  }
  EndWork(wmWrite);
}

void TIdCustomHTTP::ReadReplyHeaders() {
  TIdHTTPResponse& resp = *Response();
  TIdHeaderList& lines = *resp.HeaderLines();
  lines.Clear();
  // Reads lines up to the empty one that ends the head; one more than kMaxHeaderLines closes the
  // connection and raises.
  try {
    for (;;) {
      std::string line = ReadLine();
      if (line.empty()) break;
      if (lines.Count() >= kMaxHeaderLines) RaiseInvalidReply("Too many header lines in the reply");
      lines.Add(std::move(line));
    }
  } catch (const EIdConnClosedGracefully&) {
    // A server that closes inside the head leaves the lines read so far; the socket is closed and
    // the reply is judged on those lines.
    Disconnect();
  }
  resp.ProcessHeaders();
  // Every Content-Length must be one valid number, the same in each line.
  const std::vector<std::string> lengths = lines.Extract("Content-Length");
  for (const std::string& value : lengths) {
    // Values are compared as trimmed text: "10" twice passes, while "10" and "010", or any value
    // ParseContentLength rejects, raise EIdHTTPInvalidReply.
    if (!ParseContentLength(value) || value != lengths.front()) {
      RaiseInvalidReply("Invalid Content-Length in the reply: " + value);
    }
  }
}

void TIdCustomHTTP::StoreReplyCookies() {
  // A manager made here is one of the client's components: the owner model frees it.
  if (!cookieManager_ && AllowCookies) cookieManager_ = new TIdCookieManager(this);
  if (!cookieManager_) return;
  const TIdHeaderList& lines = *Response()->HeaderLines();
  // Cookies are stored for the host of the current URL; with the list's default case rule, header
  // names match without regard to case.
  for (const std::string& value : lines.Extract("Set-cookie")) cookieManager_->AddCookie(value, currentURI_.Host);
  for (const std::string& value : lines.Extract("Set-cookie2")) cookieManager_->AddCookie2(value, currentURI_.Host);
}

void TIdCustomHTTP::DrainReplyBody() {
  // Reads and throws away the rest of a reply so the connection can carry the next request, with a
  // read timeout of 4000 while it runs. Any failure is ignored, and the old timeout is put back.
  const int32_t old = ReadTimeout;
  ReadTimeout = 4000;
  TDiscardStream sink;
  try {
    ReadReplyBody(&sink);
  } catch (...) {
  }
  ReadTimeout = old;
}

TIdHTTPWhatsNext TIdCustomHTTP::DecideNextStep() {
  TIdHTTPRequest& req = *Request();
  TIdHTTPResponse& resp = *Response();
  const int code = resp.StatusCode();
  const int kind = code / 100;
  // Any 3xx but 304, and any other status that comes with a Location header, is treated as a
  // redirect.
  if ((kind == 3 && code != 304) || !resp.Location.empty()) {
    std::string dest = resp.Location;
    int numRedirect = RedirectCount;
    TIdHTTPMethod method = req.Method;
    bool handled = HandleRedirects;
    TIdHTTPWhatsNext result;
    // handled starts as HandleRedirects, and OnRedirect may change it, the destination and the
    // method. Within the limit the new target is followed: with RedirectMaximum 2 the first
    // redirect (count 1) is followed and the second (count 2) is returned with its Location. With
    // HandleRedirects off, a redirect raises unless OnRedirect sets handled.
    if (HandleRedirects && RedirectCount < RedirectMaximum) {
      if (OnRedirect) OnRedirect(this, dest, numRedirect, handled, method);
      if (!handled) RaiseReplyError();
      req.Target = dest;
      req.Method = method;
      result = wnGoToURL;
    } else {
      if (OnRedirect) OnRedirect(this, dest, numRedirect, handled, method);
      if (!handled) RaiseReplyError();
      resp.Location = dest;
      result = wnJustExit;
    }
    // A redirect's body never reaches the caller's stream; it is drained while the connection is
    // open.
    if (Connected()) DrainReplyBody();
    return result;
  }
  const bool authReply = code == 401 || code == 407;
  if (kind != 2) {
    if (code == 401) {
      // A 401 raises, with its scheme dropped, once AuthRetries attempts are used up or when
      // Authorize finds no way to answer it.
      if (AuthRetryCount >= AuthRetries || !Authorize(false)) {
        req.AuthScheme.reset();
        RaiseReplyError();
      }
    } else if (code == 407) {
      if (ProxyAuthRetryCount >= AuthRetries || !Authorize(true)) {
        proxyParams_->Authentication.reset();
        RaiseReplyError();
      }
    } else {
      // Any other status outside 2xx, including every 1xx but 100, raises with the reply body.
      RaiseReplyError();
    }
  }
  if (Connected()) {
    // With hoInProcessAuth an accepted 401 or 407 is answered on the same connection. Without it,
    // the reply's body goes to the caller's stream and the request ends there.
    if (authReply && HTTPOptions.Contains(hoInProcessAuth)) {
      DrainReplyBody();
      return wnAuthRequest;
    }
    // 204 has no body; any other reply is read into the caller's stream.
    if (code != 204) ReadReplyBody(resp.BodyStream);
    return wnJustExit;
  }
  // With the connection gone, an accepted 401 or 407 is retried by ExecuteRequest on a new one;
  // any other reply ends in the "Undefined situation" error.
  return authReply ? wnGoToURL : wnDontKnowWhatToDo;
}

bool TIdCustomHTTP::Authorize(bool proxy) {
  TIdHTTPRequest& req = *Request();
  TIdHTTPResponse& resp = *Response();
  TIdProxyConnectionInfo& proxyInfo = *proxyParams_;
  // Each call counts one attempt. For the proxy, the stored password and scheme are dropped first,
  // so the handler has to supply the password again.
  if (proxy) {
    ++ProxyAuthRetryCount;
    proxyInfo.ProxyPassword.clear();
    proxyInfo.Authentication.reset();
  } else {
    ++AuthRetryCount;
  }
  std::unique_ptr<TIdAuthentication>& scheme = proxy ? proxyInfo.Authentication : req.AuthScheme;
  const std::vector<std::string>& challenges = proxy ? resp.ProxyAuthenticate : resp.WWWAuthenticate;
  // Without a scheme, the first challenge whose scheme word (the text before its first blank) is
  // known picks the class. The selection handler gets that class and the reply headers, and the
  // class is checked again before an instance is made.
  if (!scheme) {
    const TClass* cls = nullptr;
    for (const std::string& value : challenges) {
      cls = FindAuthClass(std::string_view(value).substr(0, value.find(' ')));
      if (cls) break;
    }
    if (!cls) return false;
    const TIdOnSelectAuthorization& select = proxy ? OnSelectProxyAuthorization : OnSelectAuthorization;
    if (select) select(this, cls, resp.HeaderLines());
    if (!cls || !cls->InheritsFrom(TIdAuthentication::StaticClass()) || cls->IsAbstract()) return false;
    scheme.reset(static_cast<TIdAuthentication*>(cls->NewInstance()));
  }
  const TIdOnAuthorization& handler = proxy ? OnProxyAuthorization : OnAuthorization;
  // Without an authorization handler the challenge goes unanswered.
  if (!handler) return false;
  scheme->Username = proxy ? proxyInfo.ProxyUsername : req.Username;
  scheme->Password = proxy ? proxyInfo.ProxyPassword : req.Password;
  // The scheme gets every challenge of this reply, which is what Realm searches.
  scheme->AuthParams = challenges;
  // The program is asked at most once per attempt, so a handler that supplies nothing cannot keep
  // the exchange going.
  bool asked = false;
  for (;;) {
    // Next steps the scheme. On wnAskTheProgram the handler is called at most once, and the names
    // it leaves in the scheme are stored on the request or proxy with BasicAuthentication set;
    // wnDoRequest sends again, wnFail gives up.
    switch (scheme->Next()) {
      case wnAskTheProgram: {
        if (asked) return false;
        asked = true;
        bool handled = false;
        handler(this, scheme.get(), handled);
        if (!handled) return false;
        if (proxy) {
          proxyInfo.BasicAuthentication = true;
          proxyInfo.ProxyUsername = scheme->Username;
          proxyInfo.ProxyPassword = scheme->Password;
        } else {
          req.BasicAuthentication = true;
          req.Username = scheme->Username;
          req.Password = scheme->Password;
        }
        break;
      }
      case wnDoRequest:
        return true;
      case wnFail:
        return false;
    }
  }
}

void TIdCustomHTTP::RaiseInvalidReply(const std::string& message) {
  // The connection is closed before raising, since the rest of the reply cannot be framed; an
  // error from closing is dropped.
  try {
    Disconnect();
  } catch (...) {
  }
  throw EIdHTTPInvalidReply(message);
}

void TIdCustomHTTP::RaiseReplyError() {
  TIdHTTPResponse& resp = *Response();
  // Reads the error reply's body into memory with a read timeout of 2000, routing BodyStream there
  // meanwhile, then raises EIdHTTPProtocolException with code, status line and body. Both settings
  // are restored on every path; a failure while reading propagates instead.
  const int32_t oldTimeout = ReadTimeout;
  TStream* oldBody = resp.BodyStream;
  TMemoryStream text;
  ReadTimeout = 2000;
  resp.BodyStream = &text;
  try {
    ReadReplyBody(&text);
  } catch (...) {
    resp.BodyStream = oldBody;
    ReadTimeout = oldTimeout;
    throw;
  }
  resp.BodyStream = oldBody;
  ReadTimeout = oldTimeout;
  throw EIdHTTPProtocolException(resp.StatusCode(), resp.StatusLine, std::string(text.View()));
}

void TIdCustomHTTP::ReadReplyBody(TStream* stream) {
  // No stream means nothing is read, and the body stays on the connection.
  if (!stream) return;
  if (Request()->Method == hmHead) return;  // a reply to HEAD has no body, whatever its headers say
  TIdHTTPResponse& resp = *Response();
  const int64_t length = resp.ContentLength();
  // A positive Content-Length is read exactly and takes precedence over Transfer-Encoding. A close
  // before the end closes the connection and reports both counts, as in "120 of 500 bytes".
  if (length >= 1) {
    const int64_t start = stream->Position();
    try {
      ReadStreamData(*stream, length, false);
    } catch (const EIdConnClosedGracefully&) {
      const int64_t got = stream->Position() - start;
      RaiseInvalidReply(Format("Connection closed after %d of %d bytes of the reply body", got, length));
    } catch (const EIdNotConnected&) {
      const int64_t got = stream->Position() - start;
      RaiseInvalidReply(Format("Connection closed after %d of %d bytes of the reply body", got, length));
    }
    return;
  }
  // Transfer codings are named without regard to case ("Chunked" frames the body just the same).
  if (LowerCase(resp.HeaderLines()->Values("Transfer-Encoding")).find("chunked") != std::string::npos) {
    ReadChunkedBody(*stream);
    return;
  }
  // With no length and no chunking the body runs to the end of the connection, read only while the
  // socket is open or bytes are buffered. A given length of 0 reads nothing.
  if (!resp.ContentLengthGiven()) {
    if (SocketOpen() || InputBuffer().Count() > 0) ReadStreamData(*stream, -1, true);
  }
}

void TIdCustomHTTP::ReadChunkedBody(TStream& stream) {
  DoStatus(hsStatusText, "Chunk Started");
  const int64_t start = stream.Position();
  try {
    for (;;) {
      const std::string line = ReadLine();
      // A size line that does not parse raises, quoting at most its first 64 characters.
      const std::optional<int64_t> size = ParseChunkSize(line);
      if (!size) RaiseInvalidReply("Invalid chunk size in the reply: " + line.substr(0, 64));
      // Size 0 is the last chunk; the trailer follows it.
      if (*size == 0) break;
      ReadStreamData(stream, *size, false);
      // Each chunk's data must be followed by an empty line; any text there means the data ran
      // longer than its size.
      if (!ReadLine().empty()) RaiseInvalidReply("A chunk of the reply is longer than its size");
    }
    // The trailer: header lines up to an empty one.
    for (int n = 0; !ReadLine().empty(); ++n) {
      // Trailer lines are read and discarded, with the same cap as header lines.
      if (n >= kMaxHeaderLines) RaiseInvalidReply("Too many header lines in the reply");
    }
  } catch (const EIdConnClosedGracefully&) {
    // A close anywhere in the chunked body raises with the number of bytes stored so far.
    RaiseInvalidReply(
        Format("Connection closed inside the chunked reply body after %d bytes", stream.Position() - start));
  }
}

}  // namespace vor
