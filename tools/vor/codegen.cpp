// `vor codegen SOURCE [-o DIR] [--namespace NS] [--invoker]`: typed C++ from a service description
// (tools/codegen/codegen.h). SOURCE is a description file or a server's URL; a server is asked for
// its description the way `vor call` asks it, with the same channel options.
//
// Exit codes: 0 written; 1 the description could not be had or has an error (one line on stderr
// naming the element; nothing is written); 2 wrong command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "tools/codegen/run.h"
#include "tools/vor/call.h"
#include "tools/vor/commands.h"
#include "tools/vor/net_options.h"
#include "vor/core/strings.h"

namespace vortool {
namespace {

struct CodegenOptions {
  std::string Source;
  vorcodegen::RunOptions Run;
  CallOptions Call;  // the channel options for a server
};

bool IsUrl(const std::string& source) {
  const std::string lower = vor::LowerCase(source);
  return lower.find("://") != std::string::npos;
}

int RunCodegen(CodegenOptions o, std::ostream& out, std::ostream& err) {
  const std::string program = "vor codegen";
  if (!IsUrl(o.Source)) {
    o.Run.File = o.Source;
    return vorcodegen::RunFromFile(o.Run, out, err, program);
  }
  o.Call.Url = o.Source;
  o.Call.Program = program;
  o.Run.Generate.Source = o.Source;
  o.Call.OnDescription = [&](const vor::TRODLLibrary& library) {
    return vorcodegen::RunFromLibrary(library, o.Run, out, err, program);
  };
  return RunCall(o.Call, std::cin, out, err);
}

}  // namespace

void AddCodegenCommand(CLI::App& app, int& result) {
  auto o = std::make_shared<CodegenOptions>();
  CLI::App* cmd = app.add_subcommand(
      "codegen", "Write typed C++ (types, proxies, optionally server invokers) from a service description");
  cmd->add_option("source", o->Source,
                  "A description file, or a server: http://host:port/path, https://..., tcp://host:port")
      ->required();
  cmd->add_option("-o,--output", o->Run.Directory, "The folder to write <Library>.h and <Library>.cpp into")
      ->capture_default_str();
  cmd->add_option("--namespace", o->Run.Generate.Namespace, "The C++ namespace (default: the library's name)");
  cmd->add_flag("--invoker", o->Run.Generate.Invoker,
                "Also write the server side: implementation classes and invokers");
  cmd->add_option("--encryption", o->Call.Encryption, "none, des, blowfish, twofish or rijndael (servers)")
      ->capture_default_str();
  cmd->add_option("--send-key", o->Call.SendKey, "Key of outgoing payloads (hexadecimal)");
  cmd->add_option("--recv-key", o->Call.RecvKey, "Key of incoming payloads (hexadecimal)");
  AddTimeoutOptions(cmd, o->Call);
  cmd->add_option("--header", o->Call.Headers, "An HTTP request header \"Name: value\" (repeatable)")
      ->allow_extra_args(false);
  AddNetOptions(cmd, o->Call.Net);  // https sources and proxies, as for vor call
  cmd->callback([&result, o] { result = RunCodegen(*o, std::cout, std::cerr); });
}

}  // namespace vortool
