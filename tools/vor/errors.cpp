// The texts the program prints for failures.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vor/commands.h"
#include "vor/core/exceptions.h"
#include "vor/core/strings.h"

namespace vortool {

// Turns each CR and LF into a space, then collapses every run of spaces to one and trims. For
// example, "bad\r\nreply " becomes "bad  reply " and then "bad reply". Spaces that were already
// doubled in the text are collapsed too.
std::string OneLine(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // "a  b" left by CR LF pairs
  std::string r;
  for (char c : s) {
    if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
  }
  return vor::Trim(r);
}

// Prefers the exception's own text, flattened to one line. Only when that is empty does it fall
// back. A library exception gives its class name, plus a known meaning when the name is in
// `kMeanings`. Any other exception gives a generic text.
std::string ErrorText(const std::exception& e) {
  std::string text = OneLine(e.what());
  if (!text.empty()) return text;
  const auto* own = dynamic_cast<const vor::Exception*>(&e);
  if (own == nullptr) return "failed without a message";
  const std::string name(own->ClassName());
  // The library's exceptions that are raised without a text, and what each means.
  struct Meaning {
    const char* className;
    const char* text;
  };
  static const Meaning kMeanings[] = {
      {"EIdUnknownProtocol", "the URL's scheme is not one the HTTP client speaks (http://)"},
      {"EAbort", "the operation was cancelled"},
  };
  for (const Meaning& m : kMeanings) {
    if (vor::SameText(name, m.className)) return name + ": " + m.text;
  }
  return name + " (raised without a message)";
}

// An empty result means no problem, and an empty key counts as no problem. The hex test comes
// before the length test: "abz" reports not hexadecimal, while "abc" reports an odd number of
// digits.
std::string KeyProblem(const std::string& option, const std::string& key) {
  if (key.empty()) return {};
  for (char c : key) {
    // The cast to unsigned char keeps `isxdigit` defined for bytes above 0x7F.
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return option + " \"" + key + "\" is not hexadecimal: write the key as hex digits, two per byte";
    }
  }
  if (key.size() % 2 != 0) {
    return option + " \"" + key + "\" has an odd number of hex digits: write two per byte";
  }
  return {};
}

CLI::Validator Milliseconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        int64_t v = 0;
        // The upper bound `INT32_MAX` keeps the value within the int options it validates. For
        // example, "-1" and "3000000000" are both rejected.
        if (vor::TryStrToInt64(text, v) && v >= 0 && v <= INT32_MAX) return {};
        return "\"" + text + "\" is not a number of milliseconds from 0 (0: no limit)";
      },
      "MS");
}

std::string WithDefaultScheme(const std::string& url) {
  if (url.empty() || url.find("://") != std::string::npos) return url;
  return "http://" + url;
}

// Returns empty when there is nothing to report: an empty word, a word starting with '-' (an
// option such as --help), or a known command. Otherwise the message lists the commands in the
// order given.
std::string UnknownCommandText(const std::string& word, const std::vector<std::string>& commands) {
  if (word.empty() || word[0] == '-') return {};
  std::string list;
  for (const std::string& c : commands) {
    if (c == word) return {};
    list += list.empty() ? c : ", " + c;
  }
  return "unknown command \"" + word + "\" (the commands are " + list + "; vor --help tells more)";
}

}  // namespace vortool
