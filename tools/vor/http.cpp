// `vor get URL` and `vor post URL`: the HTTP client from the command line, for checking a server by
// hand. The reply body goes to stdout; -i shows the status line and the headers first; a reply
// that is not a success exits with kExitFailure and its status line on stderr. https URLs, proxies
// and the TLS options: net_options.h.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tools/vor/commands.h"
#include "tools/vor/net_options.h"
#include "vor/core/component.h"
#include "vor/core/stream.h"
#include "vor/core/strings.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"

namespace vortool {
namespace {

// Timeouts are in milliseconds, and the defaults also appear in --help through
// `capture_default_str`. `data`, `dataFile` and `contentType` are only bound by `vor post`.
struct HttpOptions {
  std::string url;
  bool include = false;
  bool follow = false;
  std::string user;
  int timeout = 30000;
  int connectTimeout = 10000;
  std::string data;
  std::string dataFile;
  std::string contentType = "application/octet-stream";
  NetOptions net;
};

void AddCommonOptions(CLI::App* cmd, HttpOptions& o) {
  cmd->add_option("url", o.url, "http:// or https:// URL (http:// when it has no scheme)")
      ->required()
      ->transform([](std::string url) { return WithDefaultScheme(url); });
  cmd->add_flag("-i,--include", o.include, "Show the status line and the reply headers before the body");
  cmd->add_flag("-L,--location", o.follow, "Follow redirects");
  cmd->add_option("--user", o.user, "NAME:PASSWORD answering Basic challenges");
  cmd->add_option("--timeout", o.timeout, "Give up waiting for reply bytes after this many ms (0: no limit)")
      ->check(Milliseconds())
      ->capture_default_str();
  cmd->add_option("--connect-timeout", o.connectTimeout, "Give up connecting after this many ms (0: no limit)")
      ->check(Milliseconds())
      ->capture_default_str();
  AddNetOptions(cmd, o.net);
}

void Configure(vor::TIdHTTP& http, const HttpOptions& o, vor::TComponent& owner) {
  ApplyNetOptions(http, true, vor::StartsText("https://", o.url), o.net, owner);
  http.ReadTimeout = o.timeout;
  http.ConnectTimeout = o.connectTimeout;
  http.HandleRedirects = o.follow;
  http.Request()->UserAgent = "vor";
  if (!o.user.empty()) {
    // Splits at the first colon: "bob:pa:ss" gives name "bob" and password "pa:ss". Without a
    // colon the password is empty.
    const std::size_t colon = o.user.find(':');
    const std::string name = o.user.substr(0, colon);
    const std::string password = colon == std::string::npos ? std::string() : o.user.substr(colon + 1);
    http.HTTPOptions.Include(vor::hoInProcessAuth);
    // The lambda copies the name and password, so the handler does not depend on `o` staying
    // alive.
    http.OnAuthorization = [name, password](vor::TObject*, vor::TIdAuthentication* a, bool& handled) {
      a->Username = name;
      a->Password = password;
      handled = true;
    };
  }
}

// Writes the reply head in wire form: the status line, each header line and a blank line, all
// ended by CR LF.
void ShowHead(const vor::TIdHTTP& http) {
  std::cout << http.StatusLine() << "\r\n";
  for (const std::string& line : http.Response()->HeaderLines()->Lines()) std::cout << line << "\r\n";
  std::cout << "\r\n";
}

// After a redirect that was not followed: where it points, and how to follow it.
std::string RedirectHint(const vor::TIdHTTP& http, const HttpOptions& o) {
  const int code = http.StatusCode();
  // Only a 3xx reply left unfollowed gets a hint. A 301 to /new without -L adds " (the reply
  // redirects to /new: add -L to follow it)".
  if (o.follow || code < 300 || code > 399) return {};
  const std::string location = http.Response()->Location;
  return " (the reply redirects" + (location.empty() ? std::string() : " to " + location) + ": add -L to follow it)";
}

// Runs one call and prints its outcome; answers the exit code.
int Run(vor::TIdHTTP& http, const HttpOptions& o, vor::TStream* body) {
  vor::TMemoryStream reply;
  try {
    if (body) {
      http.Post(o.url, *body, reply);
    } else {
      http.Get(o.url, reply);
    }
  } catch (const vor::EIdHTTPProtocolException& e) {
    if (o.include) ShowHead(http);
    // The error reply's body is taken from the exception, not from `reply`.
    std::cout.write(e.ReplyBody.data(), static_cast<std::streamsize>(e.ReplyBody.size()));
    std::cout.flush();
    // `OneLine` keeps a message that contains CR or LF on a single stderr line.
    std::cerr << OneLine(e.what()) << RedirectHint(http, o) << "\n";
    return kExitFailure;
  }
  if (o.include) ShowHead(http);
  std::cout.write(reinterpret_cast<const char*>(reply.Memory()), static_cast<std::streamsize>(reply.Size()));
  std::cout.flush();
  const int code = http.StatusCode();
  if (code < 200 || code > 299) {
    std::cerr << http.StatusLine() << RedirectHint(http, o) << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

// `NetOptionsError` means a bad command line and gets the usage code; everything else gets the
// failure code. The two timeout handlers stand before the `std::exception` one, so they name the
// URL and the option to raise.
int RunCatching(const HttpOptions& o, const std::function<int()>& fn) {
  try {
    return fn();
  } catch (const NetOptionsError& e) {
    std::cerr << "vor: " << e.text << "\n";
    return kExitUsage;
  } catch (const vor::EIdReadTimeout&) {
    std::cerr << "vor: no reply from " << o.url << " within " << o.timeout << " ms (--timeout)\n";
    return kExitFailure;
  } catch (const vor::EIdConnectTimeout&) {
    std::cerr << "vor: could not connect to the server of " << o.url << " within " << o.connectTimeout
              << " ms (--connect-timeout)\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "vor: " << ErrorText(e) << "\n";
    return kExitFailure;
  }
}

}  // namespace

void AddGetCommand(CLI::App& app, int& result) {
  auto o = std::make_shared<HttpOptions>();
  CLI::App* cmd = app.add_subcommand("get", "GET a URL: the reply body to stdout");
  AddCommonOptions(cmd, *o);
  cmd->callback([o, &result] {
    result = RunCatching(*o, [&] {
      // `owner` is declared before `http`, so `http` is destroyed first while the IO handler that
      // `owner` holds is still alive.
      vor::TComponent owner;
      vor::TIdHTTP http;
      Configure(http, *o, owner);
      return Run(http, *o, nullptr);
    });
  });
}

void AddPostCommand(CLI::App& app, int& result) {
  auto o = std::make_shared<HttpOptions>();
  CLI::App* cmd = app.add_subcommand("post", "POST data to a URL: the reply body to stdout");
  AddCommonOptions(cmd, *o);
  auto* data = cmd->add_option("--data", o->data, "The body, as given");
  auto* file = cmd->add_option("--data-file", o->dataFile, "The body from a file (\"-\": standard input)");
  // Giving both --data and --data-file is a parse error.
  data->excludes(file);
  cmd->add_option("--content-type", o->contentType, "Content-Type of the body")
      ->default_val("application/octet-stream");
  cmd->callback([o, data, file, &result] {
    result = RunCatching(*o, [&] {
      // `count()` tells a given but empty "--data ''" apart from an absent option, so an empty
      // body can still be posted.
      if (data->count() == 0 && file->count() == 0) {
        std::cerr << "vor post: give --data or --data-file\n";
        return kExitUsage;
      }
      vor::TMemoryStream body;
      if (data->count() > 0) {
        body.WriteString(o->data);
      } else if (o->dataFile == "-") {
        // Reads all of standard input; `main` puts it in binary mode, so the bytes pass unchanged.
        const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        body.WriteString(in);
      } else {
        body.LoadFromFile(o->dataFile);
      }
      vor::TComponent owner;
      vor::TIdHTTP http;
      Configure(http, *o, owner);
      // Set after `Configure`, just before the call, so the body's type goes out with the POST.
      http.Request()->ContentType = o->contentType;
      return Run(http, *o, &body);
    });
  });
}

}  // namespace vortool
