/*
 * Holds the network options shared by the commands: TLS files, --insecure, and a proxy given as a
 * URL. `AddNetOptions` binds them to a subcommand. After parsing, `ApplyNetOptions` first checks
 * the combinations and throws `NetOptionsError` with the text to show, and only then configures
 * the client. TLS and SOCKS settings go on an IO handler owned by the caller's `owner`, while an
 * HTTP proxy goes into the HTTP client's proxy parameters.
 */
#include "tools/vor/net_options.h"

#include <CLI/CLI.hpp>

#include "vor/core/strings.h"
#include "vor/net/http.h"
#include "vor/net/ssl_io_handler.h"

namespace vortool {

void AddNetOptions(CLI::App* cmd, NetOptions& o) {
  cmd->add_option("--cacert", o.CaCert, "Trust the CA certificates of this PEM file instead of the system's");
  cmd->add_flag("-k,--insecure", o.Insecure, "Do not verify the server's TLS certificate and host name");
  cmd->add_option("--cert", o.Cert, "Client certificate (PEM)");
  cmd->add_option("--key", o.Key, "Key of the client certificate (PEM)");
  cmd->add_option("--proxy", o.Proxy, "Proxy: http://, socks4://, socks4a:// or socks5://[user:password@]host:port");
  cmd->add_option("--proxy-user", o.ProxyUser, "NAME:PASSWORD for the proxy");
}

namespace {

// %XX escapes of a proxy URL's user information.
std::string PercentDecoded(const std::string& s) {
  std::string out;
  // A '%' needs two more characters after it to be decoded; one near the end is copied as is. The
  // '-' and ' ' checks stop texts such as "%-1" or "% 1" being read as numbers.
  for (std::size_t i = 0; i < s.size(); ++i) {
    int64_t v = 0;
    if (s[i] == '%' && i + 2 < s.size() && s[i + 1] != '-' && s[i + 1] != ' ' &&
        vor::TryStrToInt64("$" + s.substr(i + 1, 2), v)) {
      out += static_cast<char>(v);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// `port` stays 1080 when the proxy URL gives none. `credentials` is set whenever user information
// was given, even with an empty password.
struct ProxyTarget {
  std::string scheme;
  std::string host;
  int port = 1080;
  std::string user;
  std::string password;
  bool credentials = false;
};

ProxyTarget ParseProxy(const NetOptions& o) {
  ProxyTarget p;
  std::string rest = o.Proxy;
  const std::size_t sep = rest.find("://");
  p.scheme = sep == std::string::npos ? "http" : vor::LowerCase(rest.substr(0, sep));
  if (sep != std::string::npos) rest = rest.substr(sep + 3);
  rest = rest.substr(0, rest.find('/'));
  const std::size_t at = rest.rfind('@');
  std::string userInfo;
  if (at != std::string::npos) {
    userInfo = PercentDecoded(rest.substr(0, at));
    rest = rest.substr(at + 1);
  }
  if (!o.ProxyUser.empty()) userInfo = o.ProxyUser;
  if (!userInfo.empty()) {
    const std::size_t colon = userInfo.find(':');
    p.user = userInfo.substr(0, colon);
    p.password = colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
    p.credentials = true;
  }
  const std::size_t colon = rest.rfind(':');
  p.host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    int64_t port = 0;
    // Rejects "host:" and "host:abc" as well as ports outside 1-65535.
    if (!vor::TryStrToInt64(rest.substr(colon + 1), port) || port <= 0 || port > 65535) {
      throw NetOptionsError{"--proxy " + o.Proxy + ": the port is not a number from 1 to 65535"};
    }
    p.port = static_cast<int>(port);
  }
  if (p.host.empty()) throw NetOptionsError{"--proxy " + o.Proxy + " names no host"};
  return p;
}

}  // namespace

// Every check, including proxy parsing, comes before anything is created, so a thrown
// `NetOptionsError` leaves the client untouched. `http` must be true only when `client` really is
// a `TIdHTTP`, since the HTTP proxy branch casts to it.
void ApplyNetOptions(vor::TIdTCPClient& client, bool http, bool tls, const NetOptions& o, vor::TComponent& owner) {
  ProxyTarget proxy;
  if (!o.Proxy.empty()) {
    proxy = ParseProxy(o);
  } else if (!o.ProxyUser.empty()) {
    throw NetOptionsError{"--proxy-user needs --proxy"};
  }
  const bool socks = !o.Proxy.empty() && proxy.scheme != "http";
  if (!o.Proxy.empty() && !socks && !http) {
    throw NetOptionsError{"a tcp:// URL takes a SOCKS proxy (socks4://, socks4a://, socks5://)"};
  }
  if (socks && proxy.scheme != "socks4" && proxy.scheme != "socks4a" && proxy.scheme != "socks5" &&
      proxy.scheme != "socks5h") {
    throw NetOptionsError{"--proxy " + o.Proxy + ": use http://, socks4://, socks4a:// or socks5://"};
  }
  if ((!o.Cert.empty() || !o.Key.empty() || !o.CaCert.empty() || o.Insecure) && !tls) {
    throw NetOptionsError{"--cacert, --insecure, --cert and --key apply to https:// URLs"};
  }
  if (!o.Key.empty() && o.Cert.empty()) throw NetOptionsError{"--key needs --cert"};

  if (tls || socks) {
    auto* handler = new vor::TIdSSLIOHandlerSocket(&owner);
    handler->CAFile = o.CaCert;
    handler->VerifyPeer = !o.Insecure;
    handler->CertFile = o.Cert;
    handler->KeyFile = o.Key;
    if (socks) {
      vor::TIdSocksInfo& info = *handler->SocksInfo();
      info.Host = proxy.host;
      info.Port = proxy.port;
      // "socks5h" falls through to SOCKS5, like "socks5".
      info.Version = proxy.scheme == "socks4"    ? vor::svSocks4
                     : proxy.scheme == "socks4a" ? vor::svSocks4A
                                                 : vor::svSocks5;
      info.Username = proxy.user;
      info.Password = proxy.password;
      // Username and password authentication is selected only for SOCKS5; for SOCKS4 the name is
      // set without it.
      if (proxy.credentials && info.Version == vor::svSocks5) info.Authentication = vor::saUsernamePassword;
    }
    client.SetIOHandler(handler);
  }
  if (http && !o.Proxy.empty() && !socks) {
    auto& h = static_cast<vor::TIdHTTP&>(client);
    vor::TIdProxyConnectionInfo& info = *h.ProxyParams();
    info.SetProxyServer(proxy.host);
    info.SetProxyPort(proxy.port);
    if (proxy.credentials) {
      info.BasicAuthentication = true;
      info.ProxyUsername = proxy.user;
      info.ProxyPassword = proxy.password;
      // Answered again when the proxy asks.
      h.OnProxyAuthorization = [proxy](vor::TObject*, vor::TIdAuthentication* a, bool& handled) {
        a->Username = proxy.user;
        a->Password = proxy.password;
        handled = true;
      };
    }
  }
}

}  // namespace vortool
