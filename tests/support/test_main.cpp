// Entry point of every test program: the library is started once for the whole run.
#include <gtest/gtest.h>

#include "vor/startup.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vor::StartupGuard library;
  return RUN_ALL_TESTS();
}
