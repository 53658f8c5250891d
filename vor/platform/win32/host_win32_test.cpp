// The host path on Windows is the process image, named with the system's delimiters.
#include <windows.h>

#include <gtest/gtest.h>

#include "vor/platform/host.h"
#include "vor/platform/thread.h"
#include "vor/text/strings.h"

namespace vor::platform {
namespace {

TEST(HostWin32, ExecutablePathIsTheProcessImage) {
  const std::string exe = HostExecutablePath();
  ASSERT_GT(exe.size(), 4u);
  EXPECT_EQ(LowerCase(exe.substr(exe.size() - 4)), ".exe");
  EXPECT_NE(exe.find('\\'), std::string::npos);
  EXPECT_EQ(PathDelimiter(), '\\');
}

TEST(ThreadWin32, IdsAreTheSystemThreadIds) {
  EXPECT_EQ(CurrentThreadId(), ::GetCurrentThreadId());
  DWORD inside = 0;
  Thread t([&] { inside = ::GetCurrentThreadId(); });
  t.Join();
  EXPECT_EQ(t.Id(), inside);
}

}  // namespace
}  // namespace vor::platform
