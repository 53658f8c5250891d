// The sample server: the server side of the library's wire formats, on loopback.
//
// It listens for HTTP posts and for length-prefixed TCP frames, deciphers enciphered payloads with
// its own keys (and answers them enciphered the same way, with the same compression flag), and
// hands every request to TSampleService. HTTP replies carry status 200, or 500 for exception
// replies (as real servers of this format do); connections are kept alive when the client asks
// for it (HTTP/1.1 by default, HTTP/1.0 with "Connection: keep-alive").
//
// Contract:
// - Start() binds both listeners (port 0: a free port, read back with HttpPort()/TcpPort()) and
//   starts serving on background threads; it raises vor::Exception when a port cannot be bound.
// - Stop() closes the listeners and every open connection and waits for all threads; the object
//   can be started again (the same ports are reused when they were given or once bound).
// - Requests are bounded: a request head over 64 KiB, a body or frame over 64 MiB and 64 KiB (room
//   for a 64 MiB value and its message) or a malformed request closes that connection; nothing a
//   client sends can crash the server.
// - Thread-safe counters tell tests and demos what arrived.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sample/sample_service.h"

namespace vorsample {

struct TSampleServerOptions {
  // The address both listeners bind: IPv4 ("127.0.0.1", "0.0.0.0" for all) or IPv6 ("::1", "::"
  // for all; brackets allowed). An IPv6 listener takes IPv6 connections only.
  std::string Address = "127.0.0.1";
  uint16_t HttpPort = 0;  // 0: any free port
  uint16_t TcpPort = 0;
  bool EnableHttp = true;
  bool EnableTcp = true;
  // Keys for enciphered payloads (hexadecimal text; empty: the built-in default key). A client's
  // send key is the server's receive key and the other way round.
  std::string RecvKey;
  std::string SendKey;
  // When set, answers the (deciphered) requests in place of the sample service, with the contract of
  // TSampleService::Handle: any service whose invoker's Process the handler calls.
  std::function<TReplyKind(vor::TStream& request, vor::TStream& reply)> Handler;
};

class TSampleServer {
 public:
  explicit TSampleServer(TSampleServerOptions options = {});
  ~TSampleServer();
  TSampleServer(const TSampleServer&) = delete;
  TSampleServer& operator=(const TSampleServer&) = delete;

  void Start();
  void Stop();
  bool Running() const { return running_; }

  uint16_t HttpPort() const { return options_.HttpPort; }
  uint16_t TcpPort() const { return options_.TcpPort; }
  std::string HttpUrl(const std::string& path = "/bin") const;

  int64_t RequestCount() const { return requests_; }
  int64_t ConnectionCount() const { return connections_; }
  int64_t EncryptedCount() const { return encrypted_; }
  TSampleService& Service() { return service_; }

 private:
  struct Listener;
  struct Connection;
  void AcceptLoop(Listener& l);
  void ServeHttp(Connection& c);
  void ServeTcp(Connection& c);
  // Deciphers when needed, serves, enciphers the reply like the request; answers the reply kind.
  TReplyKind Process(const std::string& request, std::string& reply);
  void Reap(bool all);

  TSampleServerOptions options_;
  TSampleService service_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::mutex connectionsMutex_;
  std::vector<std::unique_ptr<Connection>> open_;
  std::atomic<int64_t> requests_{0};
  std::atomic<int64_t> connections_{0};
  std::atomic<int64_t> encrypted_{0};
};

}  // namespace vorsample
