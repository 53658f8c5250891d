// The watchdog's stack dump on Windows: none (the hanging test is still named).
#include <cstdio>

#include "tests/support/watchdog.h"

namespace vortest {

void PrintAllStacks() {
  std::fprintf(stderr, "watchdog: no stack dump on this target\n");
}

}  // namespace vortest
