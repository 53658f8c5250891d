// The host executable's path and directory. Only relations are checked: where the test program
// lives depends on the machine.
#include "vor/platform/host.h"

#include <gtest/gtest.h>

#include "vor/text/strings.h"

namespace vor::platform {
namespace {

TEST(Host, ExecutablePathNamesThisProgramAndTheDirectoryHoldsIt) {
  const std::string exe = HostExecutablePath();
  ASSERT_FALSE(exe.empty());
  const std::string lower = LowerCase(exe);
  EXPECT_NE(lower.find("vor_platform_tests"), std::string::npos) << exe;
  const std::string dir = HostDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), PathDelimiter());
  EXPECT_EQ(exe.compare(0, dir.size(), dir), 0) << dir << " is not the directory of " << exe;
  EXPECT_EQ(exe.find(PathDelimiter(), dir.size()), std::string::npos);
}

TEST(Host, OverrideReplacesTheDirectoryUntilCleared) {
  const std::string real = HostDirectory();
  SetHostDirectoryOverride(std::string("somewhere") + PathDelimiter() + "else");
  EXPECT_EQ(HostDirectory(), std::string("somewhere") + PathDelimiter() + "else" + PathDelimiter());
  SetHostDirectoryOverride("");
  EXPECT_EQ(HostDirectory(), real);
}

}  // namespace
}  // namespace vor::platform
