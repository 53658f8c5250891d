// A watchdog for test programs: a test that runs longer than its limit is named, every thread's
// stack is printed (through gdb, where the machine has it), and the program is aborted, so a rare
// hang explains itself in the log instead of ending in the test runner's silent kill.
#pragma once

#include <gtest/gtest.h>

namespace vortest {

// Installs the watchdog as a listener of the running test program. The limit is
// VOR_TEST_WATCHDOG_SECONDS seconds (default 45; 0 switches the watchdog off).
void InstallWatchdog(testing::TestEventListeners& listeners);

// Prints the stack of every thread of this process to stderr, where the system allows it
// (watchdog_posix.cpp, watchdog_win32.cpp).
void PrintAllStacks();

}  // namespace vortest
