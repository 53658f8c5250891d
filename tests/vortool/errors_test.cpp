// The texts `vor` prints for failures and for a command line that names no command.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "tools/vor/commands.h"
#include "vor/core/exceptions.h"
#include "vor/net/exceptions.h"

namespace vortool {
namespace {

// Each case throws from a lambda, and the caught object goes to ErrorText as a plain
// std::exception reference. The expected texts show the rules: a CR LF pair in a message becomes
// one space, and an empty message is replaced by a class-specific explanation, by the class name
// with a note, or by a generic text for standard exceptions.
TEST(VorErrors, APersonReadsOneLineWithAMeaning) {
  struct Case {
    const char* label;
    std::function<void()> raise;
    std::string text;
  };
  const Case cases[] = {
      {"socket error text on one line", [] { throw vor::Exception("Socket Error # 10061\r\nConnection refused."); },
       "Socket Error # 10061 Connection refused."},
      {"an unknown scheme, raised without a text", [] { throw vor::EIdUnknownProtocol(""); },
       "EIdUnknownProtocol: the URL's scheme is not one the HTTP client speaks (http://)"},
      {"another class without a text", [] { throw vor::EConvertError(""); },
       "EConvertError (raised without a message)"},
      {"a standard exception", [] { throw std::runtime_error("plain"); }, "plain"},
      {"a standard exception without a text", [] { throw std::runtime_error(""); }, "failed without a message"},
  };
  for (const Case& c : cases) {
    // Tags any failure inside this iteration with the case's label.
    SCOPED_TRACE(c.label);
    try {
      c.raise();
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      EXPECT_EQ(ErrorText(e), c.text);
    }
  }
}

TEST(VorErrors, AnUnknownCommandIsNamed) {
  const std::vector<std::string> commands = {"demo", "call", "get"};
  // The commands are listed in the order the vector gives them, joined by ", ".
  EXPECT_EQ(UnknownCommandText("frobnicate", commands),
            "unknown command \"frobnicate\" (the commands are demo, call, get; vor --help tells more)");
  // An empty result means nothing to report: a known command, an option such as "--help", or no
  // word at all.
  EXPECT_EQ(UnknownCommandText("call", commands), "");
  EXPECT_EQ(UnknownCommandText("--help", commands), "");
  EXPECT_EQ(UnknownCommandText("", commands), "");
}

}  // namespace
}  // namespace vortool
