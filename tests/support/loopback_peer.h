// A scripted TCP peer on loopback (127.0.0.1, or ::1 when asked) for tests of the network client:
// it listens on a free port and
// runs a script for each connection it accepts, on a thread of its own. Every wait is bounded, so a
// test whose client misbehaves fails instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vor/platform/socket.h"

namespace vortest {

class PeerConnection {
 public:
  explicit PeerConnection(vor::platform::SocketHandle s) : s_(s) {}
  ~PeerConnection() { Close(); }
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Reads until `marker` has arrived (answers everything read, marker included), the peer closed,
  // or `timeoutMs` passed.
  std::string ReadUntil(std::string_view marker, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received_.find(marker) == std::string::npos) {
      if (!ReadSome(deadline)) break;
    }
    const std::size_t at = received_.find(marker);
    const std::size_t end = at == std::string::npos ? received_.size() : at + marker.size();
    std::string out = received_.substr(0, end);
    received_.erase(0, end);
    return out;
  }
  // Reads exactly `count` bytes (fewer when the peer closed or the time ran out).
  std::string Read(std::size_t count, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received_.size() < count) {
      if (!ReadSome(deadline)) break;
    }
    const std::size_t n = std::min(count, received_.size());
    std::string out = received_.substr(0, n);
    received_.erase(0, n);
    return out;
  }
  // Reads an HTTP request: head, then as many body bytes as its Content-Length says.
  std::string ReadHttpRequest(int timeoutMs = 5000) {
    std::string head = ReadUntil("\r\n\r\n", timeoutMs);
    std::size_t length = 0;
    const std::string lower = Lower(head);
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
    return head + Read(length, timeoutMs);
  }
  // Waits until the client closes its side (or the time runs out); answers whether it did.
  bool WaitForClose(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadSome(deadline)) {
    }
    return closed_;
  }
  void Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = vor::platform::SocketSend(s_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  // Sends `bytes` in pieces of the given sizes (cycled), pausing between them.
  void SendInPieces(std::string_view bytes, std::vector<std::size_t> sizes, int pauseMs = 1) {
    std::size_t i = 0, k = 0;
    while (i < bytes.size()) {
      const std::size_t n = std::min(sizes[k++ % sizes.size()], bytes.size() - i);
      Send(bytes.substr(i, n));
      i += n;
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
  }
  void Close() {
    if (s_ != vor::platform::kInvalidSocket) {
      vor::platform::SocketShutdown(s_, vor::platform::kShutSend);
      vor::platform::SocketClose(s_);
      s_ = vor::platform::kInvalidSocket;
    }
  }
  bool ClientClosed() const { return closed_; }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  }
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (s_ == vor::platform::kInvalidSocket || closed_) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (vor::platform::SocketWaitReadable(s_, static_cast<int>(left)) <= 0) return false;
    char buf[65536];
    const int n = vor::platform::SocketRecv(s_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  vor::platform::SocketHandle s_;
  std::string received_;
  bool closed_ = false;
};

class LoopbackPeer {
 public:
  using Script = std::function<void(PeerConnection&, int index)>;

  // Serves `connections` connections one after the other with `script` (index counts from 0), on
  // `address` ("127.0.0.1" or "::1").
  explicit LoopbackPeer(Script script, int connections = 1, std::string address = "127.0.0.1")
      : script_(std::move(script)), address_(std::move(address)) {
    vor::platform::SocketStartupFailure failure;
    vor::platform::SocketStartup(failure);
    listener_ = vor::platform::SocketOpenStream(vor::platform::AddressFamilyOf(address_));
    const int one = 1;
    vor::platform::SocketSetOption(listener_, vor::platform::kSolSocket, vor::platform::kSoReuseAddr, &one, sizeof one);
    vor::platform::SocketBind(listener_, address_, 0);
    vor::platform::SocketListen(listener_, 16);
    std::string ip;
    uint16_t port = 0;
    vor::platform::SocketLocalAddress(listener_, ip, port);
    port_ = port;
    thread_ = std::thread([this, connections] { Serve(connections); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    thread_.join();
    vor::platform::SocketClose(listener_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const { return port_; }
  std::string Url(std::string_view path = "/") const {
    const std::string host = address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_;
    return "http://" + host + ":" + std::to_string(port_) + std::string(path);
  }
  int Accepted() const { return accepted_; }

 private:
  void Serve(int connections) {
    for (int i = 0; i < connections; ++i) {
      vor::platform::SocketHandle s = vor::platform::kInvalidSocket;
      // Waits for the client in slices, so the destructor can end a peer nobody connected to.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // A client that connected before the peer was told to stop is still served.
      while (std::chrono::steady_clock::now() < deadline) {
        if (vor::platform::SocketWaitReadable(listener_, 50) > 0) {
          s = vor::platform::SocketAccept(listener_);
          break;
        }
        if (stop_) break;
      }
      if (s == vor::platform::kInvalidSocket) return;
      ++accepted_;
      PeerConnection c(s);
      script_(c, i);
    }
  }

  Script script_;
  std::string address_;
  vor::platform::SocketHandle listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A port on `address` that nothing listens on (bound and released at once).
inline int UnusedPort(const std::string& address = "127.0.0.1") {
  vor::platform::SocketStartupFailure failure;
  vor::platform::SocketStartup(failure);
  const auto s = vor::platform::SocketOpenStream(vor::platform::AddressFamilyOf(address));
  vor::platform::SocketBind(s, address, 0);
  std::string ip;
  uint16_t port = 0;
  vor::platform::SocketLocalAddress(s, ip, port);
  vor::platform::SocketClose(s);
  return port;
}

// Whether this machine has the IPv6 loopback: a socket can listen on ::1 and take a connection
// there. Tests of IPv6 skip without it.
inline bool HasIPv6Loopback() {
  vor::platform::SocketStartupFailure failure;
  if (!vor::platform::SocketStartup(failure)) return false;
  bool ok = false;
  const auto listener = vor::platform::SocketOpenStream(vor::platform::kFamilyIPv6);
  if (listener != vor::platform::kInvalidSocket) {
    std::string ip;
    uint16_t port = 0;
    if (vor::platform::SocketBind(listener, "::1", 0) == 0 && vor::platform::SocketListen(listener, 1) == 0 &&
        vor::platform::SocketLocalAddress(listener, ip, port) == 0) {
      const auto client = vor::platform::SocketOpenStream(vor::platform::kFamilyIPv6);
      ok = client != vor::platform::kInvalidSocket && vor::platform::SocketConnect(client, "::1", port) == 0;
      if (client != vor::platform::kInvalidSocket) vor::platform::SocketClose(client);
    }
    vor::platform::SocketClose(listener);
  }
  vor::platform::SocketCleanup();
  return ok;
}

inline constexpr const char* kNoIPv6Loopback = "this machine has no IPv6 loopback (::1)";

}  // namespace vortest
