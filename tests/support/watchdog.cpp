#include "tests/support/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vortest {
namespace {

int LimitSeconds() {
  const char* text = std::getenv("VOR_TEST_WATCHDOG_SECONDS");
  if (!text || !*text) return 45;
  return std::atoi(text);
}

class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(int limitSeconds) : limit_(limitSeconds) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void OnTestStart(const testing::TestInfo& info) override {
    std::lock_guard<std::mutex> g(mutex_);
    current_ = std::string(info.test_suite_name()) + "." + info.name();
    started_ = std::chrono::steady_clock::now();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> g(mutex_);
    current_.clear();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, std::chrono::seconds(1));
      if (stop_) return;
      if (current_.empty()) continue;
      const auto elapsed = std::chrono::steady_clock::now() - started_;
      if (elapsed < std::chrono::seconds(limit_)) continue;
      const std::string name = current_;
      lock.unlock();
      std::fprintf(stderr, "\nwatchdog: %s has run for more than %d s; the stacks of every thread follow\n",
                   name.c_str(), limit_);
      PrintAllStacks();
      std::fprintf(stderr, "watchdog: aborting %s\n", name.c_str());
      std::fflush(stderr);
      std::abort();
    }
  }

  const int limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::string current_;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

}  // namespace

void InstallWatchdog(testing::TestEventListeners& listeners) {
  const int limit = LimitSeconds();
  if (limit > 0) listeners.Append(new Watchdog(limit));  // the listener list owns it
}

}  // namespace vortest
