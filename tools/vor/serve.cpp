// `vor serve`: the sample server on loopback (HTTP and TCP listeners, the sample service, probes,
// its service description, payload encryption with its own keys), until interrupted.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <iostream>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "tools/vor/commands.h"
#include "vor/platform/clock.h"
#include "vor/text/ip_address.h"

namespace vortool {
namespace {

// Written only by OnSignal and read by the wait loop below; being atomic, the write made in the
// signal handler is seen by the loop without a data race.
std::atomic<bool> interrupted{false};

// Installed for SIGINT and SIGTERM only once the server has started; it just raises the flag and
// leaves stopping the server to the loop.
extern "C" void OnSignal(int) {
  interrupted = true;
}

}  // namespace

void AddServeCommand(CLI::App& app, int& result) {
  CLI::App* cmd = app.add_subcommand("serve", "Run the sample server (HTTP and TCP) until interrupted");
  // The options and the seconds count live in shared_ptrs because CLI11 writes parsed values into
  // them while parsing, and the callback reads them later through its own copies of the pointers.
  auto options = std::make_shared<vorsample::TSampleServerOptions>();
  auto seconds = std::make_shared<int>(0);
  cmd->add_option("--address", options->Address, "Address to listen on (IPv4, or IPv6 such as ::1)")
      ->capture_default_str();
  cmd->add_option("--http-port", options->HttpPort, "HTTP port (0: a free one)")->capture_default_str();
  cmd->add_option("--tcp-port", options->TcpPort, "TCP port (0: a free one)")->capture_default_str();
  cmd->add_option("--recv-key", options->RecvKey, "Key of enciphered requests (hexadecimal; default key when empty)");
  cmd->add_option("--send-key", options->SendKey, "Key of enciphered replies (hexadecimal; default key when empty)");
  cmd->add_option("--seconds", *seconds, "Stop after this many seconds (0: run until interrupted)");
  // Both keys are checked before classes are registered or the server starts, so a bad key leaves
  // with kExitUsage and nothing to undo.
  cmd->callback([&result, options, seconds] {
    for (const auto& [option, key] :
         {std::pair{"--recv-key", &options->RecvKey}, std::pair{"--send-key", &options->SendKey}}) {
      const std::string problem = KeyProblem(option, *key);
      if (!problem.empty()) {
        std::cerr << "vor serve: " << problem << "\n";
        result = kExitUsage;
        return;
      }
    }
    // Each path after this point calls UnregisterClasses: the start failure below and the normal
    // end.
    vorsample::RegisterClasses();
    vorsample::TSampleServer server(*options);
    try {
      server.Start();
    } catch (const std::exception& e) {
      std::cerr << "vor serve: " << ErrorText(e) << "\n";
      vorsample::UnregisterClasses();
      result = kExitFailure;
      return;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::cout << "sample server: " << server.HttpUrl() << " (HTTP), tcp://" << vor::UrlHost(options->Address) << ":"
              << server.TcpPort() << " (TCP)" << std::endl;
    // Elapsed time is the unsigned difference of two tick counts, so it stays right across one
    // wraparound of the 32-bit counter: start 4294967000 and a later reading of 704 give 1000 ms.
    const uint32_t start = vor::platform::GetTickCount();
    while (!interrupted) {
      if (*seconds > 0 && vor::platform::GetTickCount() - start >= static_cast<uint32_t>(*seconds) * 1000u) break;
      // Polling every 100 ms bounds how late a signal or the deadline is noticed.
      vor::platform::Sleep(100);
    }
    // The counts are read after Stop.
    server.Stop();
    std::cout << "served " << server.RequestCount() << " requests on " << server.ConnectionCount() << " connections"
              << std::endl;
    vorsample::UnregisterClasses();
    result = kExitOk;
  });
}

}  // namespace vortool
