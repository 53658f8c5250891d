// A loopback port whose handshakes go unanswered, for tests of connect time-outs: a socket listens
// on 127.0.0.1 with backlog 0 and never accepts, and connections are made to it until one is not
// answered within a short wait, which shows its accept queue is full. The system then drops any
// further handshake, so a connect to Port() waits until its own limit. A system that keeps
// accepting handshakes leaves the listener not Full(); tests skip there.
#pragma once

#include <cstdint>
#include <vector>

#include "vor/platform/socket.h"

namespace vortest {

class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  uint16_t Port() const { return port_; }
  // Whether a handshake went unanswered, i.e. the queue is full.
  bool Full() const { return full_; }

 private:
  bool started_ = false;
  vor::platform::SocketHandle listener_ = vor::platform::kInvalidSocket;
  uint16_t port_ = 0;
  bool full_ = false;
  std::vector<vor::platform::SocketHandle> fillers_;  // connections waiting in the queue
};

inline constexpr const char* kAcceptsEveryHandshake = "this system accepted every handshake";

}  // namespace vortest
