/*
 * Serves the library's wire formats over sockets. Start opens one listening socket per enabled
 * protocol and runs AcceptLoop for each on its own thread. Each accepted socket gets a Connection
 * with a thread running ServeHttp or ServeTcp, which cut requests out of the connection's buffer
 * (filled by Connection::Fill) and pass each body to Process. Process unpacks the payload, runs
 * the handler or the sample service, and packs the reply the way the request was packed.
 * Connections live in open_ under connectionsMutex_; Reap joins and frees those whose thread set
 * done, and Stop reaps all of them after the accept threads end.
 */
#include "sample/sample_server.h"

#include <cstring>
#include <thread>

#include "SampleLibrary.h"
#include "vor/core/exceptions.h"
#include "vor/core/strings.h"
#include "vor/crypto/encryption.h"
#include "vor/platform/socket.h"
#include "vor/platform/thread.h"
#include "vor/remoting/bin_message.h"
#include "vor/text/format.h"
#include "vor/text/ip_address.h"

namespace vorsample {
namespace {

using vor::platform::kInvalidSocket;
using vor::platform::SocketHandle;

// Every blocking wait is cut into periods this long, so each loop rechecks stopping_ about every
// 50 ms.
constexpr int kPollMs = 50;
// A request head that grows past this size without its blank line closes the connection.
constexpr std::size_t kMaxHead = 64 * 1024;
// A 64 MiB value and the message around it.
constexpr int64_t kMaxBody = 64 * 1024 * 1024 + 64 * 1024;

// Sends the whole view in pieces of at most 1 GiB, so each piece's size fits an int; returns false
// as soon as a send returns zero or a failure, with the rest left unsent.
bool SendAll(SocketHandle s, std::string_view data) {
  while (!data.empty()) {
    const int chunk = data.size() > (1u << 30) ? (1 << 30) : static_cast<int>(data.size());
    const int n = vor::platform::SocketSend(s, data.data(), chunk);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// One listening socket, whether it serves HTTP or framed TCP, and the thread running AcceptLoop on
// it; Stop joins that thread before closing the socket.
struct TSampleServer::Listener {
  SocketHandle socket = kInvalidSocket;
  bool http = true;
  std::unique_ptr<vor::platform::Thread> thread;
};

// Held in open_; its thread closes the socket and then sets done, which is what Reap(false) looks
// for before joining and freeing it.
struct TSampleServer::Connection {
  SocketHandle socket = kInvalidSocket;
  std::atomic<bool> done{false};
  std::unique_ptr<vor::platform::Thread> thread;
  std::string buffer;  // bytes received and not yet consumed

  // Waits for more bytes; false when the peer closed, the server stops, or a failure occurred.
  bool Fill(const std::atomic<bool>& stopping) {
    // Lives on the connection thread's stack; each successful Fill appends at most this many bytes
    // to buffer.
    char chunk[64 * 1024];
    for (;;) {
      if (stopping) return false;
      const int ready = vor::platform::SocketWaitReadable(socket, kPollMs);
      if (ready < 0) return false;
      // A timeout only goes around to recheck stopping; a negative result counts as a failure.
      if (ready == 0) continue;
      const int n = vor::platform::SocketRecv(socket, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }
  // Fills until at least bytes are buffered; bytes beyond that stay for the next request.
  bool Need(std::size_t bytes, const std::atomic<bool>& stopping) {
    while (buffer.size() < bytes) {
      if (!Fill(stopping)) return false;
    }
    return true;
  }
};

TSampleServer::TSampleServer(TSampleServerOptions options) : options_(std::move(options)) {}

TSampleServer::~TSampleServer() {
  Stop();
}

std::string TSampleServer::HttpUrl(const std::string& path) const {
  return vor::Format("http://%s:%d%s", vor::UrlHost(options_.Address), static_cast<int>(options_.HttpPort), path);
}

void TSampleServer::Start() {
  if (running_) return;
  vor::platform::SocketStartupFailure failure;
  // The socket layer is started once per Start and cleaned up once per Stop or failed Start, so
  // the two calls stay paired.
  if (!vor::platform::SocketStartup(failure)) throw vor::Exception(failure.text);
  stopping_ = false;
  // Opens one listener and writes the bound port back into the options field, so port 0 becomes
  // the real port and a later Start binds that same port.
  auto open = [&](uint16_t& port, bool http) {
    auto l = std::make_unique<Listener>();
    l->http = http;
    const std::string address(vor::StripHostBrackets(options_.Address));
    l->socket = vor::platform::SocketOpenStream(vor::platform::AddressFamilyOf(address));
    const int one = 1;
    vor::platform::SocketSetOption(l->socket, vor::platform::kSolSocket, vor::platform::kSoReuseAddr, &one, sizeof one);
    if (l->socket == kInvalidSocket || vor::platform::SocketBind(l->socket, address, port) != 0 ||
        vor::platform::SocketListen(l->socket, 64) != 0) {
      const int err = vor::platform::LastSocketError();
      if (l->socket != kInvalidSocket) vor::platform::SocketClose(l->socket);
      throw vor::Exception(vor::Format("Cannot listen on %s:%d: %s", vor::UrlHost(address), static_cast<int>(port),
                                       vor::platform::SocketErrorText(err)));
    }
    std::string ip;
    // With port 0 the system picks a free port; this reads it back into the port field.
    vor::platform::SocketLocalAddress(l->socket, ip, port);
    listeners_.push_back(std::move(l));
  };
  // If the TCP listener fails after the HTTP one opened, the HTTP socket is closed here: running_
  // is still false, so Stop would skip it.
  try {
    if (options_.EnableHttp) open(options_.HttpPort, true);
    if (options_.EnableTcp) open(options_.TcpPort, false);
  } catch (...) {
    for (auto& l : listeners_) vor::platform::SocketClose(l->socket);
    listeners_.clear();
    vor::platform::SocketCleanup();
    throw;
  }
  // Threads start only after every listener opened, so a failed Start leaves no thread behind.
  for (auto& l : listeners_) {
    Listener* raw = l.get();
    raw->thread = std::make_unique<vor::platform::Thread>([this, raw] { AcceptLoop(*raw); });
  }
  running_ = true;
}

void TSampleServer::Stop() {
  if (!running_) return;
  // Order matters: the accept threads end before their sockets close and before Reap(true), so no
  // connection is added to open_ after the final reap.
  stopping_ = true;
  for (auto& l : listeners_) l->thread->Join();
  for (auto& l : listeners_) vor::platform::SocketClose(l->socket);
  listeners_.clear();
  Reap(true);
  running_ = false;
  vor::platform::SocketCleanup();
}

// Moves the chosen connections out under the lock and joins them after releasing it, so a long
// join never holds up the other accept loop. With all set, connections still serving are taken
// too; they leave once they see stopping_.
void TSampleServer::Reap(bool all) {
  std::vector<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> g(connectionsMutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) c->thread->Join();
}

void TSampleServer::AcceptLoop(Listener& l) {
  while (!stopping_) {
    // Each pass frees finished connections, so open_ does not grow with closed ones.
    Reap(false);
    const int ready = vor::platform::SocketWaitReadable(l.socket, kPollMs);
    // Timeouts and wait failures both go around to recheck stopping_.
    if (ready <= 0) continue;
    const SocketHandle s = vor::platform::SocketAccept(l.socket);
    if (s == kInvalidSocket) continue;
    ++connections_;
    const int one = 1;
    // Disabling Nagle's algorithm sends each small reply at once instead of holding it back.
    vor::platform::SocketSetOption(s, vor::platform::kIpProtoTcp, vor::platform::kTcpNoDelay, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->socket = s;
    Connection* raw = c.get();
    const bool http = l.http;
    // The other listener's loop reaps finished connections too: the connection becomes visible
    // to it only with its thread set, under the same lock.
    std::lock_guard<std::mutex> g(connectionsMutex_);
    open_.push_back(std::move(c));
    raw->thread = std::make_unique<vor::platform::Thread>([this, raw, http] {
      if (http) {
        ServeHttp(*raw);
      } else {
        ServeTcp(*raw);
      }
      // The socket is closed before done is set, so Reap never frees a Connection whose socket is
      // still in use.
      vor::platform::SocketClose(raw->socket);
      raw->done = true;
    });
  }
}

// Reads the request's packing before unpacking it. Bytes 7-10 after the marker are a little-endian
// flag word: bit 0 means compressed, and with bit 1 the byte at offset 11 names the cipher method.
// Flags 3 with method byte 2 give a reply packed compressed and enciphered with method 2, using
// SendKey.
TReplyKind TSampleServer::Process(const std::string& request, std::string& reply) {
  ++requests_;
  vor::TMemoryStream in, plain, out;
  in.WriteString(request);
  in.SetPosition(0);
  bool enciphered = false;
  bool compressed = false;
  int method = 0;
  if (request.size() >= 11 && request.compare(0, 7, vor::kPayloadMarker) == 0) {
    const auto* b = reinterpret_cast<const unsigned char*>(request.data());
    const uint32_t flags = uint32_t{b[7]} | (uint32_t{b[8]} << 8) | (uint32_t{b[9]} << 16) | (uint32_t{b[10]} << 24);
    compressed = (flags & 1) != 0;
    if ((flags & 2) && request.size() >= 15) {
      method = static_cast<uint8_t>(request[11]);
      // A method byte outside 1..4 leaves the reply unenciphered.
      enciphered = method >= 1 && method <= 4;
    }
  }
  TReplyKind kind;
  try {
    vor::UnpackPayload(in, plain, options_.RecvKey);
    plain.SetPosition(0);
    kind = options_.Handler ? options_.Handler(plain, out) : service_.Handle(plain, out);
  } catch (const vor::Exception& e) {
    // A payload we cannot even decipher: answer with a plain exception message.
    out.SetSize(0);
    out.SetPosition(0);
    vor::TROBinMessage message;
    message.WriteException(out, e);
    kind = TReplyKind::ExceptionMessage;
    // An exception reply goes back unpacked, whatever the request's packing was.
    enciphered = compressed = false;
  }
  if (enciphered || compressed) {
    // Counts every reply sent packed, compressed-only ones included.
    ++encrypted_;
    vor::TMemoryStream packed;
    out.SetPosition(0);
    vor::PackPayload(out, packed, options_.SendKey, compressed,
                     static_cast<vor::TROEncryptionMethod>(enciphered ? method : 0));
    reply.assign(packed.View());
  } else {
    reply.assign(out.View());
  }
  return kind;
}

// Each frame is a 4-byte big-endian length followed by that many bytes; 00 00 01 00 announces a
// 256-byte request. The reply goes back in the same framing; its kind is not sent.
void TSampleServer::ServeTcp(Connection& c) {
  while (!stopping_) {
    if (!c.Need(4, stopping_)) return;
    const auto* p = reinterpret_cast<const unsigned char*>(c.buffer.data());
    // Read as signed 32-bit, so a length with the top bit set is negative and closes the
    // connection, as does anything over kMaxBody.
    const int64_t n =
        static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    if (n < 0 || n > kMaxBody) return;
    if (!c.Need(4 + static_cast<std::size_t>(n), stopping_)) return;
    const std::string request = c.buffer.substr(4, static_cast<std::size_t>(n));
    // Only the consumed frame is removed, so a following frame that already arrived stays
    // buffered.
    c.buffer.erase(0, 4 + static_cast<std::size_t>(n));
    std::string reply;
    Process(request, reply);
    const uint32_t len = static_cast<uint32_t>(reply.size());
    std::string frame{static_cast<char>(len >> 24), static_cast<char>(len >> 16), static_cast<char>(len >> 8),
                      static_cast<char>(len)};
    frame += reply;
    if (!SendAll(c.socket, frame)) return;
  }
}

// Parses one request head at a time: the method is the text before the first space, the version
// the text after the last one, and exactly Content-Length body bytes follow (none without the
// header). For example, POST /bin HTTP/1.1 with Content-Length 12 and no Connection header reads
// 12 bytes and keeps the connection after the reply.
void TSampleServer::ServeHttp(Connection& c) {
  while (!stopping_) {
    std::size_t headEnd;
    while ((headEnd = c.buffer.find("\r\n\r\n")) == std::string::npos) {
      // Checked before each fill, so the buffer can pass 64 KiB by up to one chunk before the
      // limit applies.
      if (c.buffer.size() > kMaxHead || !c.Fill(stopping_)) return;
    }
    const std::string head = c.buffer.substr(0, headEnd);
    c.buffer.erase(0, headEnd + 4);
    // Request line and headers.
    const std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.rfind(' ');
    // A request line with fewer than two spaces closes the connection.
    if (sp1 == std::string::npos || sp2 == sp1) return;
    const std::string method = requestLine.substr(0, sp1);
    const std::string version = requestLine.substr(sp2 + 1);
    int64_t contentLength = 0;
    // HTTP/1.1 keeps the connection by default; other versions close it unless Connection:
    // keep-alive appears, and a later Connection header overrides an earlier one.
    bool keepAlive = version == "HTTP/1.1";
    bool expectContinue = false;
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      const std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = vor::Trim(line.substr(0, colon));
      const std::string value = vor::Trim(line.substr(colon + 1));
      if (vor::SameText(name, "Content-Length")) {
        // A non-numeric, negative or oversized length closes the connection without a reply.
        if (!vor::TryStrToInt64(value, contentLength) || contentLength < 0 || contentLength > kMaxBody) return;
      } else if (vor::SameText(name, "Connection")) {
        if (vor::SameText(value, "close")) keepAlive = false;
        if (vor::SameText(value, "keep-alive")) keepAlive = true;
      } else if (vor::SameText(name, "Expect")) {
        expectContinue = vor::SameText(value, "100-continue");
      } else if (vor::SameText(name, "Transfer-Encoding")) {
        return;  // the clients of this server always send a length
      }
    }
    // Sent before waiting for the body, since a client that asked for it waits for this reply
    // before sending.
    if (expectContinue && !SendAll(c.socket, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    if (!c.Need(static_cast<std::size_t>(contentLength), stopping_)) return;
    const std::string body = c.buffer.substr(0, static_cast<std::size_t>(contentLength));
    c.buffer.erase(0, static_cast<std::size_t>(contentLength));

    std::string reply;
    std::string status = "200 OK";
    std::string contentType = "application/binary";
    if (method == "POST") {
      const TReplyKind kind = Process(body, reply);
      if (kind == TReplyKind::ExceptionMessage) status = "500 Internal Server Error";
      // Only a plain reply to the exact body RODL is labelled XML; PROBE replies and messages stay
      // binary.
      if (kind == TReplyKind::Plain && body == "RODL") contentType = "text/xml; charset=\"utf-8\"";
    } else if (method == "GET") {
      // A GET of any path returns the service description and counts as a request without going
      // through Process.
      ++requests_;
      reply = std::string(ServiceDescription());
      contentType = "text/xml; charset=\"utf-8\"";
    } else {
      // Other methods get 405 with an empty body, and the connection closes after it.
      status = "405 Method Not Allowed";
      keepAlive = false;
    }
    std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
                           "\r\nContent-Length: " + std::to_string(reply.size()) +
                           (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    response += reply;
    // Every reply carries Content-Length, so the client can find its end on a kept connection.
    if (!SendAll(c.socket, response) || !keepAlive) return;
  }
}

}  // namespace vorsample
