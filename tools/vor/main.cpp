// vor: the library's command-line program.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vor/commands.h"
#include "vor/core/exceptions.h"
#include "vor/platform/host.h"
#include "vor/startup.h"

// Registers every subcommand and checks the first argument against their names, so a mistyped
// command gets a message that lists them. It then parses; the chosen subcommand's callback runs
// during parsing and writes the exit code into `result`.
int main(int argc, char** argv) {
  // Lives for the whole of `main`, around parsing and every command.
  vor::StartupGuard library;
  // Bodies to post and files to hash arrive on standard input as bytes.
  vor::platform::SetStandardInputBinary();
  CLI::App app{"vor: remote calls, disk identity and debug log from the command line"};
  app.set_version_flag("--version", std::string("vor ") + VOR_VERSION + "\n" + VOR_FEATURES);
  app.require_subcommand(1);
  int result = vortool::kExitOk;
  vortool::AddDemoCommand(app, result);
  vortool::AddServeCommand(app, result);
  vortool::AddCallCommand(app, result);
  vortool::AddCodegenCommand(app, result);
  vortool::AddGetCommand(app, result);
  vortool::AddPostCommand(app, result);
  vortool::AddHddInfoCommand(app, result);
  vortool::AddLogCommand(app, result);
  vortool::AddHashCommand(app, result);
  // Only the first word is checked; `UnknownCommandText` skips words starting with '-', so --help
  // and --version reach CLI11.
  if (argc > 1) {
    std::vector<std::string> commands;
    // The always-true filter returns every registered subcommand.
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) commands.push_back(sub->get_name());
    const std::string unknown = vortool::UnknownCommandText(argv[1], commands);
    if (!unknown.empty()) {
      std::cerr << "vor: " << unknown << "\n";
      return vortool::kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // `app.exit` prints the help, version or error text. A zero exit code (--help, --version) is
    // kept; any parse error becomes the usage code.
    return e.get_exit_code() == 0 ? code : vortool::kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "vor: " << vortool::ErrorText(e) << "\n";
    return vortool::kExitFailure;
  }
  return result;
}
