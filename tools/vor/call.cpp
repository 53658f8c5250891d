// `vor call` (see call.h): builds a channel and a message from the command line, reads the
// service description (from the server, or a file), and calls one operation through the library's
// dynamic invocation, or lists what the description offers.
#include "tools/vor/call.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/vor/commands.h"
#include "tools/vor/declared_exceptions.h"
#include "vor/channels/http_channel.h"
#include "vor/channels/server_locator.h"
#include "vor/channels/tcp_channel.h"
#include "vor/core/strings.h"
#include "vor/crypto/encryption.h"
#include "vor/net/exceptions.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/dynamic_call.h"
#include "vor/remoting/dynamic_json.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/rodl_library.h"

namespace vortool {
namespace {

using namespace vor;

// A usage or input problem found before anything is sent.
struct CallError {
  std::string text;
  // Input problems keep kExitFailure (1); command-line problems pass kExitUsage (2).
  int code = kExitFailure;
};

// For HTTP only `http` and `url` are filled; for TCP only `host` and `port`.
struct Endpoint {
  bool http = false;
  std::string url;  // http(s) URL as given
  std::string host;
  int32_t port = 0;
};

Endpoint ParseEndpoint(const std::string& given) {
  Endpoint e;
  const std::string url = WithDefaultScheme(given);
  const std::string lower = LowerCase(url);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    e.http = true;
    e.url = url;
    return e;
  }
  if (lower.rfind("tcp://", 0) == 0) {
    std::string rest = url.substr(6);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    const std::size_t colon = rest.rfind(':');
    int64_t port = 0;
    if (colon == std::string::npos || colon == 0 || !TryStrToInt64(rest.substr(colon + 1), port) || port <= 0 ||
        port > 65535) {
      throw CallError{"\"" + url + "\" is not a TCP address: write tcp://host:port", kExitUsage};
    }
    e.host = rest.substr(0, colon);
    e.port = static_cast<int32_t>(port);
    return e;
  }
  throw CallError{"unsupported URL \"" + url + "\": use http://host:port/path, https://... or tcp://host:port",
                  kExitUsage};
}

// Matching ignores case, and "aes" is accepted as another name for rijndael.
TROEncryptionMethod ParseMethod(const std::string& name) {
  const std::string n = LowerCase(name);
  if (n == "none") return tetNone;
  if (n == "des") return tetDES;
  if (n == "blowfish") return tetBlowfish;
  if (n == "twofish") return tetTwoFish;
  if (n == "rijndael" || n == "aes") return tetRijndael;
  throw CallError{"unknown encryption \"" + name + "\": use none, des, blowfish, twofish or rijndael", kExitUsage};
}

// In-out parameters show as "var ", out parameters as "out ", and in and result parameters show no
// prefix.
const char* FlagText(TRODLParamFlag f) {
  switch (f) {
    case TRODLParamFlag::In:
      return "";
    case TRODLParamFlag::Out:
      return "out ";
    case TRODLParamFlag::InOut:
      return "var ";
    case TRODLParamFlag::Result:
      return "";
  }
  return "";
}

// Prints, for example, "  Calc.Sum(A: Integer; out B: Integer): Integer" for each operation. Heads
// for structures, arrays, enumerations and exceptions appear only when the library has some.
void ListLibrary(const TRODLLibrary& lib, std::ostream& out) {
  out << "library " << (lib.Name.empty() ? "(unnamed)" : lib.Name) << "\n";
  for (const TRODLService& s : lib.Services) {
    out << "\nservice " << s.Name;
    if (!s.Ancestor.empty()) out << " (descends from " << s.Ancestor << ")";
    out << "\n";
    for (const TRODLInterface& i : s.Interfaces) {
      for (const TRODLOperation& op : i.Operations) {
        out << "  " << s.Name << "." << op.Name << "(";
        bool first = true;
        for (const TRODLParameter& p : op.Parameters) {
          // The result is left out of the list and printed after the parenthesis instead, through
          // op.Result().
          if (p.Flag == TRODLParamFlag::Result) continue;
          out << (first ? "" : "; ") << FlagText(p.Flag) << p.Name << ": " << p.DataType;
          first = false;
        }
        out << ")";
        if (const TRODLParameter* r = op.Result()) out << ": " << r->DataType;
        out << "\n";
      }
    }
  }
  if (!lib.Structs.empty()) out << "\nstructures\n";
  for (const TRODLStruct& s : lib.Structs) {
    out << "  " << s.Name << (s.Ancestor.empty() ? "" : " (descends from " + s.Ancestor + ")") << " {";
    for (std::size_t k = 0; k < s.Elements.size(); ++k) {
      out << (k ? "; " : " ") << s.Elements[k].Name << ": " << s.Elements[k].DataType;
    }
    out << " }\n";
  }
  if (!lib.Arrays.empty()) out << "\narrays\n";
  for (const TRODLArray& a : lib.Arrays) out << "  " << a.Name << " = array of " << a.ElementType << "\n";
  if (!lib.Enums.empty()) out << "\nenumerations\n";
  for (const TRODLEnum& e : lib.Enums) {
    out << "  " << e.Name << " = (";
    for (std::size_t k = 0; k < e.Values.size(); ++k) out << (k ? ", " : "") << e.Values[k];
    out << ")\n";
  }
  if (!lib.Exceptions.empty()) out << "\nexceptions\n";
  for (const TRODLException& e : lib.Exceptions) {
    out << "  " << e.Name << " {";
    for (std::size_t k = 0; k < e.Elements.size(); ++k) {
      out << (k ? "; " : " ") << e.Elements[k].Name << ": " << e.Elements[k].DataType;
    }
    out << " }\n";
  }
}

// Used both for replies that cannot be read and for a missing description, the two failures where
// the code points at keys or protocol.
constexpr const char* kEncryptionHint =
    "check that --encryption and the keys (--send-key, --recv-key) match the server's, and that the URL "
    "names a server of this protocol";

// What a person can act on, for failures of the exchange.
std::string TransportText(const Exception& e, const std::string& where, const CallOptions& o) {
  // The library-specific checks come first and the generic text is last; each timeout message
  // names the option that sets the limit.
  if (e.Is<EIdReadTimeout>()) {
    return "no reply from " + where + " within " + std::to_string(o.TimeoutMs) + " ms (--timeout)";
  }
  if (e.Is<EIdConnectTimeout>()) {
    return "could not connect to " + where + " within " + std::to_string(o.ConnectTimeoutMs) +
           " ms (--connect-timeout)";
  }
  if (const auto* h = e.As<EIdHTTPProtocolException>()) {
    return where + " answered HTTP " + std::to_string(h->ErrorCode) + " (" + OneLine(h->Message()) +
           "): is the path right?";
  }
  if (e.Is<EROInvalidStream>()) {
    // The library's text may go on with the bytes it met: they help nobody here.
    std::string text = OneLine(e.Message().substr(0, e.Message().find_first_of("\r\n")));
    return "the reply of " + where + " could not be deciphered or read (" + text + "): " + kEncryptionHint;
  }
  if (e.Is<EIdSocketError>() || e.Is<EIdConnectException>() || e.Is<EIdConnClosedGracefully>()) {
    return "cannot talk to " + where + ": " + OneLine(e.Message());
  }
  // Fallback: class name, text and target, all on one line.
  return OneLine(std::string(e.ClassName()) + ": " + e.Message()) + " (" + where + ")";
}

// Every option check (URL, encryption, keys, timeouts) runs before any object is built, so bad
// input throws CallError without touching the network. After that comes the channel setup, then
// the description, then either the listing or the call.
int Run(const CallOptions& o, std::istream& in, std::ostream& out, std::ostream& err) {
  const Endpoint primary = ParseEndpoint(o.Url);
  const TROEncryptionMethod method = ParseMethod(o.Encryption);
  // Both keys go through the same check so that each message names its own option.
  for (const auto& [option, key] : {std::pair{"--send-key", &o.SendKey}, std::pair{"--recv-key", &o.RecvKey}}) {
    const std::string problem = KeyProblem(option, *key);
    if (!problem.empty()) throw CallError{problem, kExitUsage};
  }
  if (o.TimeoutMs < 0 || o.ConnectTimeoutMs < 0) {
    throw CallError{"--timeout and --connect-timeout take milliseconds from 0 (0: no limit)", kExitUsage};
  }

  // The message and the channel are created with &owner and not deleted in this function.
  TComponent owner;
  TROBinMessage* message = new TROBinMessage(&owner);
  message->SetName("Message");
  if (o.NoCompress) message->UseCompression = false;
  // -1 leaves the message's own threshold; 0 and up replace it.
  if (o.CompressThreshold >= 0) message->MinSizeForCompression = o.CompressThreshold;

  // `channel` is the common base used from here on, while `http` stays non-null only for HTTP so
  // headers can be set on it.
  TROCustomSocketChannel* channel;
  TROHTTPChannel* http = nullptr;
  if (primary.http) {
    http = new TROHTTPChannel(&owner);
    http->SetTargetURL(primary.url);
    channel = http;
  } else {
    auto* tcp = new TROTCPChannel(&owner);
    tcp->SetHost(primary.host);
    tcp->SetPort(primary.port);
    channel = tcp;
  }
  channel->SetName("Channel");
  channel->KeepAlive = o.KeepAlive;
  channel->NetClient()->ReadTimeout = o.TimeoutMs;
  channel->NetClient()->ConnectTimeout = o.ConnectTimeoutMs;
  channel->Encryption()->EncryptionMethod = method;
  channel->Encryption()->EncryptionSendKey = o.SendKey;
  channel->Encryption()->EncryptionRecvKey = o.RecvKey;
  if (o.FaultTolerant) channel->DispatchOptions.Include(doFaultTolerant);
  if (o.LoadBalanced) channel->DispatchOptions.Include(doLoadBalanced);
  // The primary target is the first locator, so balancing and failover rotate over all of them.
  if (!o.Servers.empty()) {
    // The primary URL is parsed again and added first, so two --server values give three locators.
    std::vector<std::string> all{o.Url};
    all.insert(all.end(), o.Servers.begin(), o.Servers.end());
    for (const std::string& s : all) {
      const Endpoint e = ParseEndpoint(s);
      // A mixed list, such as an http URL with a tcp server, is rejected.
      if (e.http != primary.http) {
        throw CallError{"--server " + s + " does not use the same transport as " + o.Url, kExitUsage};
      }
      auto* l = static_cast<TROServerLocator*>(channel->ServerLocators()->Add());
      l->SetName(s);
      if (e.http) {
        l->SetHost(e.url);
      } else {
        l->SetHost(e.host);
        l->SetPort(e.port);
      }
    }
  }
  // Any https address, the primary or an alternative, counts, so TLS options apply whenever one
  // server needs them.
  bool https = StartsText("https://", o.Url);
  for (const std::string& s : o.Servers) https = https || StartsText("https://", s);
  try {
    ApplyNetOptions(*channel->NetClient(), primary.http, https, o.Net, owner);
  } catch (const NetOptionsError& e) {
    throw CallError{e.text, kExitUsage};
  }
  // Headers are refused for TCP. The split is at the first colon, so "X-Id: a:b" gives the name
  // "X-Id" and the value "a:b".
  for (const std::string& h : o.Headers) {
    if (!http) throw CallError{"--header applies to HTTP only", kExitUsage};
    const std::size_t colon = h.find(':');
    if (colon == std::string::npos || colon == 0) {
      throw CallError{"--header \"" + h + "\" is not of the form \"Name: value\"", kExitUsage};
    }
    http->SetRequestHeader(Trim(h.substr(0, colon)), Trim(h.substr(colon + 1)));
  }

  int64_t sentBytes = 0, receivedBytes = 0;
  // Each callback overwrites the size it keeps, so the verbose lines report the latest stream sent
  // and received.
  channel->OnSendStream = [&](TStream& s) { sentBytes = s.Size(); };
  channel->OnReceiveStream = [&](TStream& s) { receivedBytes = s.Size(); };
  // The target as the error messages name it.
  const std::string where = primary.http ? primary.url : "tcp://" + primary.host + ":" + std::to_string(primary.port);
  using Clock = std::chrono::steady_clock;
  // Whole microseconds divided by 1000.0 give fractional milliseconds: 1534 µs prints as 1.534.
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::microseconds>(b - a).count() / 1000.0;
  };

  // The description.
  std::unique_ptr<TRODLLibrary> library;
  const auto t0 = Clock::now();
  // A description file replaces asking the server; file problems keep exit code 1.
  if (!o.DescriptionFile.empty()) {
    std::ifstream f(o.DescriptionFile, std::ios::binary);
    if (!f) throw CallError{"cannot read the description file \"" + o.DescriptionFile + "\""};
    std::ostringstream text;
    text << f.rdbuf();
    try {
      library = ReadRODLLibrary(text.str());
    } catch (const Exception& e) {
      throw CallError{"the description file \"" + o.DescriptionFile +
                      "\" is not a service description: " + OneLine(e.Message())};
    }
  } else {
    try {
      channel->ReadServiceLibrary(library);
    } catch (const Exception& e) {
      throw CallError{TransportText(e, where, o)};
    }
    // ReadServiceLibrary can return without throwing and still leave no library, so this is
    // checked separately.
    if (!library) {
      throw CallError{where + " did not send a readable service description: " + kEncryptionHint +
                      " (or give the description with --description FILE)"};
    }
    if (o.Verbose) {
      // At this point receivedBytes holds the size of the description reply.
      err << "description: " << receivedBytes << " bytes in " << ms(t0, Clock::now()) << " ms\n";
    }
  }

  // Set by `vor codegen`: the description goes to it before any listing or target check, and its
  // answer is the exit code.
  if (o.OnDescription) return o.OnDescription(*library);
  if (o.Target.empty()) {
    ListLibrary(*library, out);
    return kExitOk;
  }

  const std::size_t dot = o.Target.find('.');
  // The split is at the first dot: "Svc.Op" is accepted, "SvcOp", ".Op" and "Svc." are rejected,
  // and "A.B.C" gives service "A" and operation "B.C".
  if (dot == std::string::npos || dot == 0 || dot + 1 == o.Target.size()) {
    throw CallError{"\"" + o.Target + "\" is not Service.Operation", kExitUsage};
  }
  const std::shared_ptr<const TRODynamicTypes> types = TRODynamicTypes::Create(*library);
  const DeclaredExceptions declared(*library);  // a declared exception arrives as its class
  std::unique_ptr<TRODynamicCall> call;
  try {
    // The constructor throws for a service or operation the description lacks, which is reported
    // as a usage error.
    call = std::make_unique<TRODynamicCall>(types, o.Target.substr(0, dot), o.Target.substr(dot + 1));
  } catch (const Exception& e) {
    throw CallError{OneLine(e.Message()), kExitUsage};
  }

  // Inputs: JSON, or Name=value pairs.
  TRODynamicParams inputs;
  try {
    if (!o.Json.empty()) {
      // Giving both --json and Name=value pairs is a usage error.
      if (!o.Assignments.empty())
        throw CallError{"give inputs either as Name=value or with --json, not both", kExitUsage};
      std::string json = o.Json;
      // "-" reads all of stdin as the JSON text.
      if (json == "-") {
        std::ostringstream text;
        text << in.rdbuf();
        json = text.str();
      }
      inputs = DynamicInputsFromJson(*call, json);
    } else {
      for (const std::string& a : o.Assignments) {
        const std::size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0) {
          throw CallError{"\"" + a + "\" is not Name=value", kExitUsage};
        }
        const std::string name = a.substr(0, eq);
        const TRODynamicCall::TParameter* param = nullptr;
        // Names match without regard to case, and inputs are stored under the declared spelling,
        // so "a=1" is sent as "A". A name given twice is added twice.
        for (const auto& p : call->Inputs()) {
          if (SameText(p.Declared->Name, name)) param = &p;
        }
        if (!param) {
          std::string known;
          for (const auto& p : call->Inputs()) known += (known.empty() ? "" : ", ") + p.Declared->Name;
          throw CallError{o.Target + " has no input parameter \"" + name + "\"" +
                              (known.empty() ? " (it takes none)" : " (inputs: " + known + ")"),
                          kExitUsage};
        }
        inputs.emplace_back(param->Declared->Name,
                            DynamicValueFromText(param->Type, a.substr(eq + 1), param->Declared->Name));
      }
    }
  } catch (const ERODynamicValueError& e) {
    throw CallError{OneLine(e.Message()), kExitUsage};
  }

  bool fromServer = false;
  // The flag separates an exception raised by the server (exit 3) from a failure of the exchange
  // itself (exit 1).
  message->OnServerException = [&](Exception&, bool&) { fromServer = true; };
  const auto t1 = Clock::now();
  TRODynamicParams outputs;
  try {
    outputs = call->Invoke(*message, *channel, inputs);
  } catch (const ERODynamicValueError& e) {
    throw CallError{OneLine(e.Message()), kExitUsage};
  } catch (const Exception& e) {
    if (fromServer) {
      // The exception's fields are added after a blank only when FieldsJson returns any.
      const std::string fields = DeclaredExceptions::FieldsJson(e);
      err << "server exception " << e.ClassName() << ": " << OneLine(e.Message()) << (fields.empty() ? "" : " ")
          << fields << "\n";
      return kExitServerException;
    }
    throw CallError{TransportText(e, where, o)};
  }
  const auto t2 = Clock::now();
  if (o.Verbose) {
    err << "call: request " << sentBytes << " bytes, reply " << receivedBytes << " bytes, " << ms(t1, t2) << " ms"
        << (channel->CurrentLocator() ? " via " + channel->CurrentLocator()->Name() : std::string()) << "\n";
  }
  // Indent below 0 prints the outputs on one line.
  out << DynamicParamsToJson(outputs, call.get(), o.Indent) << "\n";
  return kExitOk;
}

}  // namespace

// Turns CallError into its own text and code, and any other std::exception into one line and exit
// code 1.
int RunCall(const CallOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    return Run(options, in, out, err);
  } catch (const CallError& e) {
    err << options.Program << ": " << e.text << "\n";
    return e.code;
  } catch (const std::exception& e) {
    err << options.Program << ": " << OneLine(e.what()) << "\n";
    return kExitFailure;
  }
}

// Shared with `vor codegen`, which asks a server for its description with the same limits; the
// shown defaults are 60000 and 10000.
void AddTimeoutOptions(CLI::App* cmd, CallOptions& o) {
  cmd->add_option("--timeout", o.TimeoutMs, "Give up waiting for a reply after this many ms (0: no limit)")
      ->check(Milliseconds())
      ->capture_default_str();
  cmd->add_option("--connect-timeout", o.ConnectTimeoutMs, "Give up connecting after this many ms (0: no limit)")
      ->check(Milliseconds())
      ->capture_default_str();
}

// The options live in a shared_ptr that the callback copies, so they outlive this function. The
// parser fills them, and the callback then runs with the parsed values, which is why `result` must
// outlive the application.
void AddCallCommand(CLI::App& app, int& result) {
  auto o = std::make_shared<CallOptions>();
  CLI::App* cmd = app.add_subcommand(
      "call", "Call an operation of a server from its own service description (or list what it offers)");
  cmd->add_option("url", o->Url, "http://host:port/path, https://..., or tcp://host:port")->required();
  cmd->add_option("operation", o->Target, "Service.Operation (leave out to list the description)");
  cmd->add_option("inputs", o->Assignments, "Name=value for each input parameter");
  cmd->add_option("--json", o->Json, "The inputs as one JSON object ('-': read it from stdin)");
  cmd->add_option("--encryption", o->Encryption, "none, des, blowfish, twofish or rijndael")->capture_default_str();
  cmd->add_option("--send-key", o->SendKey, "Key of outgoing payloads (hexadecimal; the default key when left out)");
  cmd->add_option("--recv-key", o->RecvKey, "Key of incoming payloads (hexadecimal; the default key when left out)");
  cmd->add_option("--compress-threshold", o->CompressThreshold, "Smallest message body (bytes) that is compressed");
  cmd->add_flag("--no-compress", o->NoCompress, "Never compress message bodies");
  AddTimeoutOptions(cmd, *o);
  cmd->add_flag("--keep-alive", o->KeepAlive, "Keep the connection open between calls");
  // With extra args off, each --server takes exactly one value, so positional inputs after it are
  // not swallowed into the list.
  cmd->add_option("--server", o->Servers, "An alternative server (repeatable)")->allow_extra_args(false);
  cmd->add_flag("--fault-tolerant", o->FaultTolerant, "Move on to the next server when one fails");
  cmd->add_flag("--load-balanced", o->LoadBalanced, "Rotate calls over the servers");
  cmd->add_option("--description", o->DescriptionFile, "Read the service description from this file");
  cmd->add_option("--header", o->Headers, "An HTTP request header \"Name: value\" (repeatable)")
      ->allow_extra_args(false);
  cmd->add_flag("--verbose", o->Verbose, "Show request and reply sizes and timings on stderr");
  cmd->add_option("--indent", o->Indent, "JSON indentation (-1: one line)")->capture_default_str();
  AddNetOptions(cmd, o->Net);
  // The call reads stdin for "--json -" and stores the exit code in `result`.
  cmd->callback([&result, o] { result = RunCall(*o, std::cin, std::cout, std::cerr); });
}

}  // namespace vortool
