// `vor demo`: the main job. Runs every demo section in order and prints a short report.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "tools/vor/commands.h"

namespace vortool {

// The callback captures `result` by reference, so the variable passed in must outlive command
// parsing. It ends as kExitOk only if every section returns true and none throws.
void AddDemoCommand(CLI::App& app, int& result) {
  CLI::App* cmd = app.add_subcommand("demo", "Show the library at work: a short readable report");
  cmd->callback([&result] {
    bool ok = true;
    for (const DemoSection& s : DemoSections()) {
      std::cout << "== " << s.title << " ==\n";
      // A section that throws std::exception is reported and counted as failed, and the loop still
      // runs the sections after it.
      try {
        if (!s.run(std::cout)) ok = false;
      } catch (const std::exception& e) {
        std::cout << "  FAILED: " << e.what() << "\n";
        ok = false;
      }
      std::cout << "\n";
    }
    std::cout << (ok ? "demo finished" : "demo finished with failures") << "\n";
    result = ok ? kExitOk : kExitFailure;
  });
}

// The sections run in this order. Each one writes to the stream it is given and answers whether
// its own checks passed.
std::vector<DemoSection> DemoSections() {
  return {
      {"Object model", DemoCore},
      {"Remote-call messaging", DemoMessaging},
      {"Remote calls over HTTP and TCP", DemoChannels},
      {"Payload encryption", DemoCrypto},
      {"Network client", DemoNet},
      {"Disk identity", DemoDisk},
      {"Debug log", DemoLog},
  };
}

}  // namespace vortool
