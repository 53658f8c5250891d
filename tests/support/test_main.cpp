// Entry point of every test program: the library is started once for the whole run, and a
// watchdog names a test that hangs and prints every thread's stack.
#include <gtest/gtest.h>

#include "tests/support/watchdog.h"
#include "vor/startup.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vortest::InstallWatchdog(testing::UnitTest::GetInstance()->listeners());
  vor::StartupGuard library;
  return RUN_ALL_TESTS();
}
