// The TCP client against scripted loopback peers: framing, lines, fragments, closes, timeouts and
// connect failures.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/support/full_listener.h"
#include "tests/support/loopback_peer.h"
#include "vor/core/stream.h"
#include "vor/net/anti_freeze.h"
#include "vor/net/exceptions.h"
#include "vor/net/tcp_client.h"
#include "vor/platform/main_thread.h"

namespace vor {
namespace {

using vortest::LoopbackPeer;
using vortest::PeerConnection;

// Writes the length top byte first, the network order the connection uses; for "hello" this gives
// 0,0,0,5 and then the five bytes, nine in all.
std::string Frame(std::string_view payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + std::string(payload);
}

// Counts the blocks the connection hands to the socket.
class SendCounter : public TIdConnectionIntercept {
  VOR_CLASS(SendCounter, TIdConnectionIntercept)
  using TIdConnectionIntercept::TIdConnectionIntercept;
  // Records only the size and leaves the block unchanged, so the peer still receives every byte
  // and each entry is one block handed to the socket.
  void Send(std::string& block) override { sizes.push_back(block.size()); }
  std::vector<std::size_t> sizes;
};

// The 5000 ms default makes a read that never completes fail the test instead of hanging; the
// client is returned unconnected.
std::unique_ptr<TIdTCPClient> ClientFor(const LoopbackPeer& peer, int readTimeout = 5000) {
  auto c = std::make_unique<TIdTCPClient>();
  c->SetHost("127.0.0.1");
  c->SetPort(peer.Port());
  c->ReadTimeout = readTimeout;
  return c;
}

TEST(TcpConnection, FrameLeavesInOneSendWithItsPrefix) {
  std::string got;
  {
    // Reads exactly 9 bytes: the 4-byte prefix and the 5-byte body.
    LoopbackPeer peer([&](PeerConnection& c, int) { got = c.Read(9); });
    auto client = ClientFor(peer);
    SendCounter counter;
    client->SetIntercept(&counter);
    client->Connect();
    TMemoryStream body;
    body.WriteString("hello");
    client->WriteStreamData(body, true, true);
    // A 9-byte frame is far below kCoalesceLimit, so it must leave as a single block with the
    // prefix attached.
    EXPECT_EQ(counter.sizes, std::vector<std::size_t>{9});
    client->Disconnect();
  }
  EXPECT_EQ(got, std::string("\0\0\0\5hello", 9));
}

TEST(TcpConnection, LargeFrameGoesOutInCoalescedSends) {
  const std::string payload(200000, 'x');
  std::string got;
  {
    // The peer reads 200004 bytes: the payload and its 4-byte prefix.
    LoopbackPeer peer([&](PeerConnection& c, int) { got = c.Read(payload.size() + 4); });
    auto client = ClientFor(peer);
    SendCounter counter;
    client->SetIntercept(&counter);
    client->Connect();
    TMemoryStream body;
    body.WriteString(payload);
    client->WriteStreamData(body, true, true);
    // The prefix travels with the first 64 KiB; no send is small or larger than 64 KiB and a piece.
    ASSERT_FALSE(counter.sizes.empty());
    EXPECT_GE(counter.sizes.front(), static_cast<std::size_t>(TIdTCPConnection::kCoalesceLimit));
    // The last send is excluded because it carries only what is left; if each earlier send were
    // 65536 bytes, three of them would leave 3396 bytes for the last.
    for (std::size_t i = 0; i + 1 < counter.sizes.size(); ++i) {
      EXPECT_GE(counter.sizes[i], static_cast<std::size_t>(TIdTCPConnection::kCoalesceLimit));
      EXPECT_LE(counter.sizes[i], static_cast<std::size_t>(TIdTCPConnection::kCoalesceLimit + 4));
    }
    client->Disconnect();
  }
  EXPECT_EQ(got, Frame(payload));
}

// A reply frame, a line and a trailing byte arrive in pieces of every size from one byte up; each
// is read exactly, and what follows the frame stays queued.
TEST(TcpConnection, ReadsFramesAndLinesAcrossFragmentSizes) {
  // 40 bytes on the wire: a 20-byte frame, a CRLF line, an LF line and one trailing byte.
  const std::string wire = Frame("0123456789abcdef") + "line one\r\nline two\n" + "Z";
  // A piece size of 64 is larger than the whole 40-byte wire, so that run delivers everything in
  // one send.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    LoopbackPeer peer([&](PeerConnection& c, int) {
      c.SendInPieces(wire, {piece}, 0);
      c.WaitForClose();
    });
    auto client = ClientFor(peer);
    client->Connect();
    TMemoryStream reply;
    reply.WriteString("pre");
    client->ReadStreamData(reply);
    // The payload is written after the "pre" already in the stream, not over it.
    EXPECT_EQ(reply.View(), "pre0123456789abcdef");
    // With the default LF terminator, the CR before the LF is dropped as well.
    EXPECT_EQ(client->ReadLine(), "line one");
    EXPECT_EQ(client->ReadLine(), "line two");
    // "Z" is still in the queue, which shows that neither the frame read nor the line reads took
    // more than they needed.
    EXPECT_EQ(client->ReadString(1), "Z");
    client->Disconnect();
  }
}

TEST(TcpConnection, ZeroAndNegativeFramesReadNothing) {
  LoopbackPeer peer([&](PeerConnection& c, int) {
    // Two prefixes, one zero and one negative, then a line; each prefix must consume exactly its
    // own 4 bytes.
    c.Send(std::string("\0\0\0\0", 4) + std::string("\xFF\xFF\xFF\xFE", 4) + "after\n");
    c.WaitForClose();
  });
  auto client = ClientFor(peer);
  client->Connect();
  TMemoryStream reply;
  reply.WriteString("abcdef");
  reply.SetPosition(3);
  client->ReadStreamData(reply);
  // Even with nothing read, the stream is cut back to its position, so "def" is gone.
  EXPECT_EQ(reply.View(), "abc");
  client->ReadStreamData(reply);
  EXPECT_EQ(reply.View(), "abc");
  // Reaching "after" shows that neither prefix swallowed any bytes that followed it.
  EXPECT_EQ(client->ReadLine(), "after");
  client->Disconnect();
}

// Everything the peer sent before closing can be read; the read after the last byte raises.
TEST(TcpConnection, QueuedBytesOutliveThePeersClose) {
  LoopbackPeer peer([&](PeerConnection& c, int) {
    c.Send("abc\ndef");
    c.Close();
  });
  auto client = ClientFor(peer);
  client->Connect();
  EXPECT_EQ(client->ReadLine(), "abc");
  // These bytes were queued before the close, so they can still be read after the peer has gone.
  EXPECT_EQ(client->ReadString(3), "def");
  EXPECT_THROW(client->ReadString(1), EIdConnClosedGracefully);
  // Raising the closed exception also leaves the connection reported as not connected.
  EXPECT_FALSE(client->Connected());
}

TEST(TcpConnection, PeerClosingInsideAFrameOrALineRaises) {
  struct Case {
    const char* name;
    std::string wire;
    bool line;
  };
  const Case cases[] = {
      {"inside the prefix", std::string("\0\0", 2), false},
      {"inside the payload", Frame("0123456789").substr(0, 9), false},
      {"inside a line", "no end of line", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LoopbackPeer peer([&](PeerConnection& c, int) {
      c.SendInPieces(k.wire, {3}, 2);
      c.Close();
    });
    auto client = ClientFor(peer);
    client->Connect();
    TMemoryStream reply;
    try {
      if (k.line) {
        client->ReadLine();
      } else {
        client->ReadStreamData(reply);
      }
      ADD_FAILURE() << "no exception";
    } catch (const EIdConnClosedGracefully& e) {
      EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    // Only the payload case can write anything, and at most its 5 arrived bytes; the other two
    // cases leave the stream empty.
    EXPECT_LE(reply.Size(), 5);  // what arrived of the payload, nothing beyond
  }
}

// A peer that announces a 2 GiB frame and then closes, or goes silent, costs a bounded amount of
// memory and ends in a clear exception.
TEST(TcpConnection, HugeAnnouncedFrameIsBoundedAndFails) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "closing");
    LoopbackPeer peer([&](PeerConnection& c, int) {
      // A 4-byte announced length followed by 16 real bytes.
      c.Send(std::string("\x7F\xFF\xFF\xFF", 4) + "only a few bytes");
      if (silent) {
        c.WaitForClose(3000);
      } else {
        c.Close();
      }
    });
    // The silent run uses 300 ms so the read timeout fires well before the peer's 3000 ms wait
    // ends.
    auto client = ClientFor(peer, silent ? 300 : 5000);
    client->Connect();
    TMemoryStream reply;
    if (silent) {
      EXPECT_THROW(client->ReadStreamData(reply), EIdReadTimeout);
    } else {
      EXPECT_THROW(client->ReadStreamData(reply), EIdConnClosedGracefully);
    }
    // Capacity stays near the pre-size cap plus one receive, far below what the announced length
    // would need.
    EXPECT_LE(reply.Capacity(), TIdTCPConnection::kPresizeLimit + 65536);
    EXPECT_EQ(reply.Size(), 16);  // cut back to what arrived
    client->Disconnect();
  }
}

TEST(TcpConnection, SilentPeerRaisesReadTimeoutAndStaysConnected) {
  // The peer's 5 s wait outlasts the client's 300 ms timeout, so the read can end only by timing
  // out.
  LoopbackPeer peer([&](PeerConnection& c, int) { c.WaitForClose(5000); });
  auto client = ClientFor(peer, 300);
  client->Connect();
  const auto start = std::chrono::steady_clock::now();
  try {
    client->ReadLine();
    ADD_FAILURE() << "no timeout";
  } catch (const EIdReadTimeout& e) {
    EXPECT_STREQ(e.what(), "Read Timeout");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound allows about 10 ms of timer coarseness; the upper bound shows the wait is not
  // the peer's 5 s.
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::seconds(3));
  // A read timeout leaves the socket open.
  EXPECT_TRUE(client->Connected());
  // An explicit timeout that expires marks the line as timed out instead of raising.
  EXPECT_EQ(client->ReadLine("\n", 50), "");
  EXPECT_TRUE(client->LineTimedOut());
  client->Disconnect();
}

TEST(TcpConnection, MaxLineLength) {
  const std::string exact(20, 'a');
  LoopbackPeer peer([&](PeerConnection& c, int) {
    // The first line has 21 bytes before the LF (20 plus the CR); the second also has 21 (20 plus
    // "b").
    c.Send(exact + "\r\n" + exact + "b\n" + "tail\nx\ry\r\n");
    c.WaitForClose();
  });
  auto client = ClientFor(peer);
  client->MaxLineLength = 21;  // the CR before LF counts
  client->Connect();
  EXPECT_EQ(client->ReadLine(), exact);
  client->MaxLineLength = 20;
  try {
    // The limit is now 20, so the 21-byte second line is refused.
    client->ReadLine();
    ADD_FAILURE() << "no exception";
  } catch (const EIdReadLnMaxLineLengthExceeded& e) {
    EXPECT_STREQ(e.what(), "Max line length exceeded.");
  }
  client->MaxLineAction = maSplit;
  // After the refusal the line is still queued; maSplit then returns its first 20 bytes and leaves
  // "b" for the next read.
  EXPECT_EQ(client->ReadLine(), exact);
  EXPECT_TRUE(client->LineWasSplit());
  EXPECT_EQ(client->ReadLine(), "b");
  EXPECT_FALSE(client->LineWasSplit());
  EXPECT_EQ(client->ReadLine("\r\n"), "tail\nx\ry");  // an explicit terminator; a lone CR stays
  client->Disconnect();
}

TEST(TcpConnection, LongLineWithoutEndIsRefusedWithinTheLimit) {
  LoopbackPeer peer([&](PeerConnection& c, int) {
    const std::string junk(1 << 16, 'j');
    // Up to 64 blocks of 64 KiB with no LF; the loop stops sending once the client has closed.
    for (int i = 0; i < 64 && !c.ClientClosed(); ++i) c.Send(junk);
    c.WaitForClose(2000);
  });
  auto client = ClientFor(peer);
  client->MaxLineLength = 1000;
  client->Connect();
  EXPECT_THROW(client->ReadLine(), EIdReadLnMaxLineLengthExceeded);
  // The line search keeps at most MaxLineLength plus one receive in the queue, not everything the
  // peer sent.
  EXPECT_LE(client->InputBuffer().Count(), 1000 + client->RecvBufferSize);
  client->Disconnect();
}

TEST(TcpConnection, ConnectFailures) {
  // Nothing listens on this port, so the connect is refused.
  const int port = vortest::UnusedPort();
  TIdTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 10061);
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  // A timed connect reports the same failure from its thread.
  try {
    // A timed connect reports the refusal as EIdConnectException rather than EIdSocketError, with
    // the same text.
    client.Connect(2000);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EIdConnectException& e) {
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(client.Connected());

  // The ".invalid" top-level domain is reserved and never resolves.
  client.SetHost("no-such-host.invalid");
  try {
    client.Connect();
    ADD_FAILURE() << "resolved an invalid name";
  } catch (const EIdSocketError& e) {
    // Either of two lookup errors is accepted; the message is checked only for 11001.
    EXPECT_TRUE(e.LastError == 11001 || e.LastError == 11002) << e.LastError;
    if (e.LastError == 11001) {
      EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
    }
  }
}

TEST(TcpConnection, ConnectTimesOutAgainstAFullBacklog) {
  // A listener that never accepts, with its queue filled: further handshakes go unanswered.
  vortest::FullListener listener;
  // On platforms where the listener cannot fill its queue, the handshake would succeed, so the
  // test is skipped.
  if (!listener.Full()) GTEST_SKIP() << vortest::kAcceptsEveryHandshake;
  TIdTCPClient c;
  c.SetHost("127.0.0.1");
  c.SetPort(listener.Port());
  const auto start = std::chrono::steady_clock::now();
  try {
    c.Connect(300);
    ADD_FAILURE() << "connected to a full queue";
  } catch (const EIdConnectTimeout& e) {
    EXPECT_STREQ(e.what(), "Connect timed out.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  EXPECT_FALSE(c.Connected());
}

TEST(TcpConnection, StatusProgressAndBinding) {
  std::string got;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    got = c.Read(4 + 100000);
    c.WaitForClose();
  });
  auto client = ClientFor(peer);
  std::vector<std::string> status;
  std::vector<std::string> work;
  client->OnStatus = [&](TObject*, TIdStatus, const std::string& text) { status.push_back(text); };
  client->OnWorkBegin = [&](TObject*, TWorkMode m, int64_t max) {
    work.push_back(std::string(m == wmWrite ? "write" : "read") + " begin " + std::to_string(max));
  };
  client->OnWorkEnd = [&](TObject*, TWorkMode m) {
    work.push_back(std::string(m == wmWrite ? "write" : "read") + " end");
  };
  int64_t written = 0;
  client->OnWork = [&](TObject*, TWorkMode m, int64_t count) {
    if (m == wmWrite) written = count;
  };
  int connected = 0, disconnected = 0;
  client->OnConnected = [&](TObject*) { ++connected; };
  client->OnDisconnected = [&](TObject*) { ++disconnected; };
  client->Connect();
  // A second Connect while already connected raises instead of reconnecting.
  EXPECT_THROW(client->Connect(), EIdAlreadyConnected);
  EXPECT_EQ(client->Binding()->PeerIP, "127.0.0.1");
  EXPECT_EQ(client->Binding()->PeerPort, peer.Port());
  EXPECT_GT(client->Binding()->Port, 0);
  TMemoryStream body;
  // Only the size matters: 100000 bytes of body.
  body.SetSize(100000);
  client->WriteStreamData(body, true, true);
  client->Disconnect();
  EXPECT_EQ(status,
            (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected.", "Disconnecting.", "Disconnected."}));
  // Work begin reports the body's 100000 bytes, while the write count at 499 also includes the
  // 4-byte prefix, giving 100004.
  EXPECT_EQ(work, (std::vector<std::string>{"write begin 100000", "write end"}));
  EXPECT_EQ(written, 100004);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(client->IOHandler(), nullptr);  // the handler Connect made goes with the connection
}

TEST(TcpConnection, UserHandlerStaysAndCanSwitchNagleOff) {
  LoopbackPeer peer([&](PeerConnection& c, int) { c.WaitForClose(); });
  auto client = ClientFor(peer);
  // The client owns the handler as a component, but the connection borrows it, so Disconnect
  // leaves it in place (checked at 517).
  auto* handler = new TIdIOHandlerSocket(client.get());
  // Turning Nagle off should show up as a nonzero TCP_NODELAY option on the socket.
  handler->UseNagle = false;
  client->SetIOHandler(handler);
  client->Connect();
  int noDelay = 0, size = sizeof noDelay;
  vor::platform::SocketGetOption(client->Binding()->Handle(), vor::platform::kIpProtoTcp, vor::platform::kTcpNoDelay,
                                 &noDelay, &size);
  EXPECT_NE(noDelay, 0);
  client->Disconnect();
  EXPECT_EQ(client->IOHandler(), handler);
}

TEST(TcpConnection, BoundPortRange) {
  LoopbackPeer peer([&](PeerConnection& c, int) { c.WaitForClose(); }, 2);
  auto client = ClientFor(peer);
  // A range of six local ports ending at one that was free a moment ago.
  const int high = vortest::UnusedPort();
  client->BoundPortMin = high - 5;
  client->BoundPortMax = high;
  client->Connect();
  EXPECT_GE(client->Binding()->Port, high - 5);
  EXPECT_LE(client->Binding()->Port, high);
  client->Disconnect();
  client->BoundPortMin = 2000;
  // Minimum above maximum; the message gives both bounds in the order they were set.
  client->BoundPortMax = 1000;
  try {
    client->Connect();
    ADD_FAILURE() << "accepted an inverted range";
  } catch (const EIdInvalidPortRange& e) {
    EXPECT_STREQ(e.what(), "Invalid Port Range (2000 - 1000)");
  }
}

TEST(TcpConnection, WriteBatchAndClosedPeer) {
  // The peer fulfils the promise before it closes, so the value is ready by the time the client
  // sees the close.
  std::promise<std::string> received;  // handed over before the close the client waits for
  LoopbackPeer peer([&](PeerConnection& c, int) {
    received.set_value(c.Read(10));
    c.Close();
  });
  auto client = ClientFor(peer);
  SendCounter counter;
  client->SetIntercept(&counter);
  client->Connect();
  client->BeginWriteBatch(4);
  // Two bytes are below the threshold of 4, so nothing is sent yet.
  client->WriteText("ab");
  EXPECT_TRUE(counter.sizes.empty());
  // The batch now holds 8 bytes, and it goes out as two sends of the threshold size.
  client->WriteText("cdefgh");  // reaches the threshold: sent four at a time
  EXPECT_EQ(counter.sizes, (std::vector<std::size_t>{4, 4}));
  client->WriteText("ij");
  // Ending the batch sends the 2 bytes that are left.
  client->EndWriteBatch();
  EXPECT_EQ(counter.sizes, (std::vector<std::size_t>{4, 4, 2}));
  // The peer closes after ten bytes; a later read notices, and writes then fail.
  EXPECT_THROW(client->ReadString(1), EIdConnClosedGracefully);
  // Once the close has been seen, a write raises the same graceful-close exception.
  EXPECT_THROW(client->WriteText("x"), EIdConnClosedGracefully);
  EXPECT_EQ(received.get_future().get(), "abcdefghij");
}

TEST(TcpConnection, ReadsWithoutConnectionFail) {
  TIdTCPClient client;
  EXPECT_THROW(client.ReadLine(), EIdNotConnected);
  EXPECT_THROW(client.WriteText("x"), EIdNotConnected);
  EXPECT_FALSE(client.Connected());
  client.Disconnect();  // valid in any state
}

TEST(TcpConnection, AntiFreezeRunsTheHostsMessagesWhileWaiting) {
  int pumped = 0;
  // Counts every message pump; the previous hook is put back at 588.
  auto previous = vor::platform::SetProcessMessagesHook([&] { ++pumped; });
  {
    TIdAntiFreeze antiFreeze;
    // A 20 ms idle timeout against the peer's 200 ms delay gives room for several pumps, of which
    // the test requires at least 3.
    antiFreeze.IdleTimeOut = 20;
    LoopbackPeer peer([&](PeerConnection& c, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      c.Send("late\n");
      c.WaitForClose();
    });
    auto client = ClientFor(peer);
    client->Connect();  // a timed connect while the anti-freeze is in use
    EXPECT_EQ(client->ReadLine(), "late");
    client->Disconnect();
  }
  vor::platform::SetProcessMessagesHook(previous);
  EXPECT_GE(pumped, 3);
  // The anti-freeze instance is cleared once its object goes out of scope.
  EXPECT_EQ(TIdAntiFreezeBase::Instance(), nullptr);
}

}  // namespace
}  // namespace vor
