/*
 * Tests the file layer in a real temporary directory: directory creation and existence checks,
 * append-mode writes across reopens, and the Failure that a refused open throws.
 */
#include "vor/platform/file.h"

#include <gtest/gtest.h>

#include <system_error>

#include "tests/support/temp_dir.h"
#include "vor/platform/failure.h"
#include "vor/platform/host.h"

namespace vor::platform {
namespace {

TEST(ForceDirectories, CreatesEveryMissingParent) {
  vortest::TempDir dir;
  const char d = PathDelimiter();
  const std::string deep = dir.File(std::string("a") + d + "b" + d + "c");
  // A trailing delimiter is accepted, and the result is a directory, not a file.
  EXPECT_TRUE(ForceDirectories(deep + d));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(FileExists(deep));
  EXPECT_TRUE(ForceDirectories(deep));  // already there

  dir.Write("plain", "x");
  EXPECT_TRUE(FileExists(dir.File("plain")));
  EXPECT_FALSE(DirectoryExists(dir.File("plain")));
  // A regular file in the middle of the path makes creation fail.
  EXPECT_FALSE(ForceDirectories(dir.File(std::string("plain") + d + "sub")));
  EXPECT_FALSE(FileExists(dir.File("missing")));
}

TEST(AppendFile, CreatesThenAppends) {
  vortest::TempDir dir;
  // Each pass reopens the file, so each text lands after the last one, and the empty write adds
  // nothing.
  for (const char* part : {"first\r\n", "", "second\r\n"}) {
    AppendFile f(dir.File("log.txt"));
    f.Write(part);
    f.Flush();
    f.Close();
    f.Close();  // a second close does nothing
  }
  EXPECT_EQ(dir.Read("log.txt"), "first\r\nsecond\r\n");
}

TEST(AppendFile, FailuresNameTheFileAndTheSystemReason) {
  vortest::TempDir dir;
  dir.Write("plain", "x");
  // A file below a regular file cannot be created, so the open must throw with a system error.
  const std::string path = dir.File(std::string("plain") + PathDelimiter() + "log.txt");
  try {
    AppendFile f(path);
    FAIL() << "opened a file below a regular file";
  } catch (const Failure& e) {
    EXPECT_EQ(e.Kind(), FailureKind::InOut);
    EXPECT_NE(e.Code(), 0);
    EXPECT_NE(e.Text().find("Cannot open file \"" + path + "\": "), std::string::npos) << e.Text();
#ifndef _WIN32
    // Only off Windows does the test check that the system's message for Code appears in the text.
    EXPECT_NE(e.Text().find(std::system_category().message(e.Code())), std::string::npos) << e.Text();
#endif
  }

  AppendFile f(dir.File("closed.txt"));
  f.Close();
  // Writing to a closed file throws rather than doing nothing.
  EXPECT_THROW(f.Write("x"), Failure);
}

}  // namespace
}  // namespace vor::platform
