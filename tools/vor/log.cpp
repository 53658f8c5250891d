// `vor log MESSAGE`: writes one line to the debug log beside the `vor` program, when its
// "Debug.ini" switches logging on.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "tools/vor/commands.h"
#include "vor/log/log.h"

namespace vortool {

void AddLogCommand(CLI::App& app, int& result) {
  CLI::App* cmd = app.add_subcommand(
      "log", "Write MESSAGE to the debug log (only while Debug.ini beside this program has [Debug] IsDebug=Y)");
  auto message = std::make_shared<std::string>();
  cmd->add_option("message", *message, "The text of the line (may be empty)")->required();
  cmd->callback([&result, message] {
    if (!vor::IsDebugEnabled()) {
      std::cout << "debug log is off (" << vor::DebugSettingsFileName()
                << " is missing or does not set [Debug] IsDebug=Y): nothing written\n";
      result = kExitOk;
      return;
    }
    vor::WriteDebugLog(*message);  // EInOutError reaches main, which reports it
    std::cout << "wrote a line to " << vor::DebugLogFileName(vor::platform::Now()) << "\n";
    result = kExitOk;
  });
}

}  // namespace vortool
