// The subcommands of the `vor` program. Each lives in its own file and adds itself to the
// application here; `Run` functions return the process exit code.
//
// Exit codes: 0 success; 1 the operation failed (the reason is printed on stderr); 2 the command
// line was wrong.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace vortool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A text on one line: line breaks (as in "Socket Error # 10061" CR LF "Connection refused.")
// become single blanks, and the ends are trimmed.
std::string OneLine(std::string s);
// What a person reads for a failure, on one line: the exception's text, or, for one of the
// library's exceptions raised without a text, its class name and what it means.
std::string ErrorText(const std::exception& e);

// Empty when `key` is usable as a payload key given with `option` (empty: the default key, or
// hexadecimal digits, two per byte), else the message saying what is wrong with it.
std::string KeyProblem(const std::string& option, const std::string& key);
// A URL given without a scheme ("host:port/path") is taken as http://, as curl takes it.
std::string WithDefaultScheme(const std::string& url);

// The check of a timeout option: whole milliseconds from 0 (0: no limit).
CLI::Validator Milliseconds();

// For the program's first argument: empty when it is an option or one of `commands`, else the
// message naming it and the commands there are.
std::string UnknownCommandText(const std::string& word, const std::vector<std::string>& commands);

// Each Add* registers a subcommand; the callback it installs stores the exit code in `result`.
void AddDemoCommand(CLI::App& app, int& result);
void AddServeCommand(CLI::App& app, int& result);
void AddCallCommand(CLI::App& app, int& result);
void AddCodegenCommand(CLI::App& app, int& result);
void AddGetCommand(CLI::App& app, int& result);
void AddPostCommand(CLI::App& app, int& result);
void AddHddInfoCommand(CLI::App& app, int& result);
void AddLogCommand(CLI::App& app, int& result);
void AddHashCommand(CLI::App& app, int& result);

// A section of `vor demo`: writes a short readable report to `out`, answers false when the
// section failed (the demo then exits with kExitFailure).
struct DemoSection {
  std::string title;
  std::function<bool(std::ostream& out)> run;
};
// The sections, in the order the demo shows them.
std::vector<DemoSection> DemoSections();

// Demo sections, one per subsystem (demo_*.cpp).
bool DemoCore(std::ostream& out);
bool DemoMessaging(std::ostream& out);
bool DemoChannels(std::ostream& out);
bool DemoCrypto(std::ostream& out);
bool DemoNet(std::ostream& out);
bool DemoDisk(std::ostream& out);
bool DemoLog(std::ostream& out);

}  // namespace vortool
