// Socket facility cases that concern every backend alike: start-up counting and option values.
#include "vor/platform/socket.h"

#include <gtest/gtest.h>

namespace vor::platform {
namespace {

TEST(Socket, StartupIsCountedSoOneUsersCleanupLeavesTheOthersSockets) {
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  SocketCleanup();  // the second user is done; the first still works
  const SocketHandle s = SocketOpenStream();
  EXPECT_NE(s, kInvalidSocket) << "error " << LastSocketError();
  if (s != kInvalidSocket) SocketClose(s);
  SocketCleanup();
}

TEST(Socket, BooleanOptionsReadBackAsWholeIntegers) {
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  const SocketHandle s = SocketOpenStream();
  ASSERT_NE(s, kInvalidSocket);
  for (const int set : {1, 0}) {
    ASSERT_EQ(SocketSetOption(s, kIpProtoTcp, kTcpNoDelay, &set, sizeof set), 0);
    int value = -1;  // every byte set: a backend that fills one byte would leave the rest
    int size = sizeof value;
    ASSERT_EQ(SocketGetOption(s, kIpProtoTcp, kTcpNoDelay, &value, &size), 0);
    EXPECT_EQ(size, static_cast<int>(sizeof value));
    EXPECT_EQ(value != 0, set != 0) << "value " << value;
  }
  SocketClose(s);
  SocketCleanup();
}

}  // namespace
}  // namespace vor::platform
