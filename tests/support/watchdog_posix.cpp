// The watchdog's stack dump on Linux: gdb in batch mode, attached from a child process.
#include "tests/support/watchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vortest {

void PrintAllStacks() {
  if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "watchdog: gdb is not installed: no stack dump\n");
    return;
  }
  const std::string command = "gdb -p " + std::to_string(getpid()) +
                              " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 </dev/null";
#if defined(__linux__)
  // Where ptrace is limited to ancestors, allow the debugger (our own child) to attach.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
  std::fflush(stderr);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "watchdog: gdb failed\n");
}

}  // namespace vortest
