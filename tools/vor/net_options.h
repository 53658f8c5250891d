// The transport options `vor get`, `vor post` and `vor call` share, named as curl names them:
//
//   --cacert FILE        trust the certificates of FILE alone (instead of the system's store)
//   -k, --insecure       do not verify the server's certificate chain and name
//   --cert FILE          offer this client certificate (PEM)
//   --key FILE           its key (PEM; the certificate file when left out)
//   --proxy URL          http://host:port (HTTP proxy: CONNECT for https) or socks4://, socks4a://,
//                        socks5:// (SOCKS for any connection); user:password@ allowed
//   --proxy-user NAME:PASSWORD   the proxy's credentials
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace vor {
class TComponent;
class TIdTCPClient;
}  // namespace vor

namespace vortool {

struct NetOptions {
  std::string CaCert;
  bool Insecure = false;
  std::string Cert;
  std::string Key;
  std::string Proxy;
  std::string ProxyUser;
};

void AddNetOptions(CLI::App* cmd, NetOptions& o);

// A command line whose proxy or TLS options cannot be used (exit code 2).
struct NetOptionsError {
  std::string text;
};

// Sets up `client` (a TIdHTTP when `http`) for the options: a TLS I/O handler (owned by `owner`)
// when `tls` is asked for or a SOCKS proxy is given, the HTTP proxy and its credentials. A plain
// TCP client takes only a SOCKS proxy. Throws NetOptionsError.
void ApplyNetOptions(vor::TIdTCPClient& client, bool http, bool tls, const NetOptions& o, vor::TComponent& owner);

}  // namespace vortool
