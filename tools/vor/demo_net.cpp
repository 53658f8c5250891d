// Demo section: the network client. A tiny HTTP peer runs in this process on 127.0.0.1; the client
// posts to it, receives a cookie, sends the cookie back with a GET, and turns a 404 into the
// protocol exception a caller sees.
#include <ostream>
#include <string>
#include <thread>

#include "tools/vor/commands.h"
#include "vor/core/stream.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"
#include "vor/platform/socket.h"

namespace vortool {
namespace {

namespace ps = vor::platform;

// Serves `count` requests, one connection each, then stops.
class TinyPeer {
 public:
  // Sets up the listener before starting the thread, because the thread reads `listener_` and
  // `Url` reads `port_`. The thread then accepts and serves up to `count` connections in turn, one
  // request each. If no connection arrives within 5000 ms it stops early, so the destructor's join
  // cannot hang on requests that never come.
  explicit TinyPeer(int count) {
    ps::SocketStartupFailure failure;
    ps::SocketStartup(failure);
    listener_ = ps::SocketOpenStream();
    // Port 0 lets the system pick a free port; `SocketLocalAddress` reads the chosen one back into
    // `port_` for `Url`.
    ps::SocketBind(listener_, "127.0.0.1", 0);
    ps::SocketListen(listener_, 4);
    std::string ip;
    ps::SocketLocalAddress(listener_, ip, port_);
    thread_ = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        if (ps::SocketWaitReadable(listener_, 5000) <= 0) break;
        Serve(ps::SocketAccept(listener_));
      }
    });
  }
  // Blocks until the thread has served `count` connections or a wait has timed out. The join comes
  // before closing the listener, because the thread still waits on and accepts from it.
  ~TinyPeer() {
    thread_.join();
    ps::SocketClose(listener_);
    ps::SocketCleanup();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Reads only until the blank line that ends the headers, or until no bytes arrive within 5 s, or
  // until the receive ends. A POST body may be left partly unread. It then picks one canned reply.
  // Each `Content-Length` matches its body, for example 14 for "welcome back!\n" (13 characters
  // and a newline).
  static void Serve(ps::SocketHandle s) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && ps::SocketWaitReadable(s, 5000) > 0) {
      const int n = ps::SocketRecv(s, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string reply;
    // The spaces around the path match the request line's path exactly, so "/missing2" does not
    // match. This test comes first, so even a POST to /missing gets the 404.
    if (request.find(" /missing ") != std::string::npos) {
      reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here\n";
    } else if (request.rfind("POST", 0) == 0) {
      reply = "HTTP/1.0 200 OK\r\nSet-Cookie: session=42; Path=/\r\nContent-Length: 5\r\n\r\nhello";
    } else if (request.find("Cookie: session=42") != std::string::npos) {
      reply = "HTTP/1.0 200 OK\r\nContent-Length: 14\r\n\r\nwelcome back!\n";
    } else {
      reply = "HTTP/1.0 403 Forbidden\r\nContent-Length: 10\r\n\r\nno cookie\n";
    }
    ps::SocketSend(s, reply.data(), static_cast<int>(reply.size()));
    // Shutting the send side gives the client end-of-stream right after the reply.
    ps::SocketShutdown(s, ps::kShutSend);
    ps::SocketClose(s);
  }

  ps::SocketHandle listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace

// Makes exactly three requests in order: POST, GET with the cookie, GET of a missing path. It
// returns true only when all three outcomes match what the peer is built to answer.
bool DemoNet(std::ostream& out) {
  // 3 matches the three requests below. A larger count would keep the destructor waiting for the
  // peer's 5 s accept timeout.
  TinyPeer peer(3);
  vor::TIdHTTP http;
  http.ReadTimeout = 5000;
  vor::TMemoryStream request, reply;
  request.WriteString("ping");
  http.Post(peer.Url("/svc"), request, reply);
  out << "  POST /svc            -> " << http.StatusLine() << ", body \"" << reply.View() << "\", cookie stored\n";
  // "welcome back!\n" comes back only if the client sent `Cookie: session=42`, taken from the POST
  // reply; otherwise the peer answers 403.
  const std::string again = http.Get(peer.Url("/svc"));
  out << "  GET  /svc            -> " << http.StatusLine() << " with the cookie sent back: " << again;
  bool refused = false;
  try {
    http.Get(peer.Url("/missing"));
  } catch (const vor::EIdHTTPProtocolException& e) {
    out << "  GET  /missing        -> EIdHTTPProtocolException " << e.ErrorCode << " \"" << e.what() << "\"\n";
    // `refused` stays false if no exception is thrown or if the code is not 404, so the demo then
    // reports failure.
    refused = e.ErrorCode == 404;
  }
  return reply.View() == "hello" && again == "welcome back!\n" && refused;
}

}  // namespace vortool
