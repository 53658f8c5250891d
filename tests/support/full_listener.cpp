/*
 * Makes a loopback listener whose connection queue is full, so a further connect to its port gets
 * no answer. It listens with backlog 0, then opens up to kMostFillers connections, keeping each
 * one that is answered. full_ is set only when a connect goes unanswered; a refusal stops filling
 * without setting it. The destructor closes the fillers and the listener, and calls SocketCleanup
 * only if startup succeeded.
 */
#include "tests/support/full_listener.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace vortest {

namespace {

namespace plat = vor::platform;

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kMostFillers = 8;
// Longer than any answered handshake on loopback takes.
constexpr auto kAnswerWait = std::chrono::milliseconds(300);

enum class Handshake { Answered, Refused, Unanswered };

// Connects `s` to the loopback port, ending the attempt when no answer came within kAnswerWait.
Handshake ConnectWithin(plat::SocketHandle s, uint16_t port) {
  // The blocking connect runs on its own thread, so the wait here can be bounded by kAnswerWait.
  std::promise<int> result;
  std::future<int> done = result.get_future();
  std::thread connector([&] { result.set_value(plat::SocketConnect(s, kLoopback, port)); });
  if (done.wait_for(kAnswerWait) == std::future_status::ready) {
    connector.join();
    return done.get() == 0 ? Handshake::Answered : Handshake::Refused;
  }
  // Aborting the socket ends the pending connect, so the join returns; the join must come first
  // because the thread refers to locals.
  plat::SocketAbort(s);
  connector.join();
  return Handshake::Unanswered;
}

}  // namespace

FullListener::FullListener() {
  plat::SocketStartupFailure failure;
  started_ = plat::SocketStartup(failure);
  if (!started_) return;
  listener_ = plat::SocketOpenStream();
  std::string ip;
  if (listener_ == plat::kInvalidSocket || plat::SocketBind(listener_, kLoopback, 0) != 0 ||
      plat::SocketListen(listener_, 0) != 0 || plat::SocketLocalAddress(listener_, ip, port_) != 0) {
    return;
  }
  // Each answered filler takes a queue slot until one connect goes unanswered, which means the
  // queue is full.
  for (int i = 0; i < kMostFillers && !full_; ++i) {
    const plat::SocketHandle s = plat::SocketOpenStream();
    if (s == plat::kInvalidSocket) return;
    const Handshake answer = ConnectWithin(s, port_);
    if (answer == Handshake::Answered) {
      fillers_.push_back(s);
      continue;
    }
    plat::SocketClose(s);
    if (answer == Handshake::Refused) return;  // a system that refuses never goes silent
    full_ = true;
  }
}

FullListener::~FullListener() {
  for (const plat::SocketHandle s : fillers_) plat::SocketClose(s);
  if (listener_ != plat::kInvalidSocket) plat::SocketClose(listener_);
  if (started_) plat::SocketCleanup();
}

}  // namespace vortest
