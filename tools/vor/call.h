// `vor call`: calls any operation of a server from the server's own service description.
//
//   vor call URL                                   lists services, operations and types
//   vor call URL Service.Operation [Name=value ...] | --json '{...}' | --json -
//
// URL: http://host:port/path and https://... use the HTTP channel, tcp://host:port the TCP channel
// (which takes only a SOCKS --proxy).
// The result, out and in-out parameters are printed as one JSON object keyed by name ("Result" for
// the result), in the JSON forms of vor/remoting/dynamic_json.h.
//
// Every wait is bounded unless asked otherwise: --connect-timeout (10 s) for each connection and
// --timeout (60 s) for each reply; 0 waits without limit. The message names the limit that was hit.
//
// Exit codes: 0 success; 1 the call could not be made (transport, description, input: one line on
// stderr saying what and where); 2 wrong command line; 3 the server raised an exception (its
// class and text on stderr).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/vor/net_options.h"

namespace CLI {
class App;
}

namespace vor {
class TRODLLibrary;
}

namespace vortool {

inline constexpr int kExitServerException = 3;

struct CallOptions {
  std::string Url;
  std::string Target;                    // "Service.Operation"; empty: list
  std::vector<std::string> Assignments;  // "Name=value"
  std::string Json;                      // inputs as a JSON object; "-": read from stdin
  std::string Encryption = "none";       // none|des|blowfish|twofish|rijndael
  std::string SendKey;
  std::string RecvKey;
  int CompressThreshold = -1;  // the message's MinSizeForCompression; -1: default
  bool NoCompress = false;
  int TimeoutMs = 60000;         // the wait for each reply, in ms; 0: none
  int ConnectTimeoutMs = 10000;  // the wait for each connection, in ms; 0: none
  bool KeepAlive = false;
  std::vector<std::string> Servers;  // alternative servers
  bool FaultTolerant = false;
  bool LoadBalanced = false;
  std::string DescriptionFile;
  std::vector<std::string> Headers;  // "Name: value", HTTP only
  bool Verbose = false;
  int Indent = 2;  // < 0: one line
  NetOptions Net;  // TLS and proxy options (net_options.h)
  // When set, the description (from DescriptionFile or the server) is handed to it instead of being
  // listed or called; its answer is the exit code (`vor codegen`).
  std::function<int(const vor::TRODLLibrary&)> OnDescription;
  std::string Program = "vor call";  // begins the failure messages
};

// Adds --timeout and --connect-timeout for `o` to a command.
void AddTimeoutOptions(CLI::App* cmd, CallOptions& o);

// Runs the command; output to `out`, diagnostics to `err`, `in` for "--json -". Never throws.
int RunCall(const CallOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace vortool
