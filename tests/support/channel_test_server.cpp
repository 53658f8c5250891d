/*
 * Implements the test service's proxy and the server that answers it. Each proxy method packs its
 * parameters into a message through RemoteCall, and the server answers that message. The
 * constructor binds a loopback listener and starts an accept thread. Each accepted socket gets a
 * worker thread that loops over ServeHttp or ServeTcp; each of these reads one framed request,
 * passes its payload to Answer and sends the reply. Answer handles encryption, PROBE and RODL, and
 * hands every other payload to AnswerMessage, which dispatches on the operation name. The mutex m_
 * guards the worker list, the seen operations, the last HTTP head and the description, all of
 * which test and worker threads share.
 */
#include "tests/support/channel_test_server.h"

#include <chrono>
#include <cstring>

#include "tests/support/socket_reset.h"
#include "vor/core/stream.h"
#include "vor/core/strings.h"
#include "vor/platform/clock.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/ro_exceptions.h"

namespace vortest {

using namespace vor;
namespace plat = vor::platform;

// TestService names BaseService as its Ancestor, so a reader of this description counts
// BaseService's Ping among TestService's operations.
const char* const kTestServiceDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<Library Name="TestLibrary" UID="{0B2D1E57-4F3C-4A8E-9D61-2C7B5E8F1A34}">
  <Services>
    <Service Name="BaseService" UID="{1C3E2F68-5A4D-4B9F-8E72-3D8C6F9A2B45}">
      <Interfaces><Interface Name="Default" UID="{2D4F3A79-6B5E-4CA0-9F83-4E9D7A0B3C56}"><Operations>
        <Operation Name="Ping" UID="{3E5A4B8A-7C6F-4DB1-A094-5FAE8B1C4D67}"><Parameters/></Operation>
      </Operations></Interface></Interfaces>
    </Service>
    <Service Name="TestService" UID="{4F6B5C9B-8D7A-4EC2-B1A5-6ABF9C2D5E78}" Ancestor="BaseService">
      <Interfaces><Interface Name="Default" UID="{5A7C6DAC-9E8B-4FD3-82B6-7BCA0D3E6F89}"><Operations>
        <Operation Name="Whoami" UID="{6B8D7EBD-AF9C-40E4-93C7-8CDB1E4F7A9A}"><Parameters>
          <Parameter Name="Result" DataType="AnsiString" Flag="Result"/>
        </Parameters></Operation>
        <Operation Name="Sum" UID="{7C9E8FCE-B0AD-41F5-A4D8-9DEC2F5A8BAB}"><Parameters>
          <Parameter Name="A" DataType="Integer" Flag="In"/>
          <Parameter Name="B" DataType="Integer" Flag="In"/>
          <Parameter Name="Result" DataType="Integer" Flag="Result"/>
        </Parameters></Operation>
        <Operation Name="echo" UID="{8DAF90DF-C1BE-4206-B5E9-AEFD3A6B9CBC}"><Parameters>
          <Parameter Name="Text" DataType="Utf8String" Flag="In"/>
          <Parameter Name="Result" DataType="Utf8String" Flag="Result"/>
        </Parameters></Operation>
      </Operations></Interface></Interfaces>
    </Service>
  </Services>
</Library>
)";

// ---------------------------------------------------------------------------------------------
// The proxy

HResult TTestService_Proxy::QueryInterface(const TGUID& iid, void** obj) {
  return QueryInterfaceFor<TTestService_Proxy, ITestService>(this, iid, obj);
}

int32_t TTestService_Proxy::Sum(int32_t A, int32_t B) {
  int32_t result = 0;
  // The writer and reader lambdas capture by reference, so A, B and result must outlive
  // RemoteCall, which they do because the call completes inside this method.
  RemoteCall(
      "TestLibrary", "Sum",
      [&](IROMessage& m) {
        WriteParam(m, "A", A);
        WriteParam(m, "B", B);
      },
      [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return result;
}

std::string TTestService_Proxy::Whoami() {
  AnsiString result;
  RemoteCall(
      "TestLibrary", "Whoami", [](IROMessage&) {}, [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return result;
}

std::string TTestService_Proxy::Echo(const std::string& Text) {
  UTF8String result;
  // The text is converted to UTF8String first so that the parameter is written as that type; the
  // lambda captures the local by reference.
  const UTF8String text(Text);
  RemoteCall(
      "TestLibrary", "Echo", [&](IROMessage& m) { WriteParam(m, "Text", text); },
      [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return result;
}

void TTestService_Proxy::Fail(const std::string& ClassName, const std::string& Text) {
  const UTF8String cls(ClassName);
  const UTF8String text(Text);
  RemoteCall(
      "TestLibrary", "Fail",
      [&](IROMessage& m) {
        WriteParam(m, "ClassName", cls);
        WriteParam(m, "Text", text);
      },
      [](IROMessage&) {});
}

// ---------------------------------------------------------------------------------------------
// The server

namespace {

// Bounds each socket wait, so loops check the stop flag at least this often.
constexpr int kSliceMs = 20;
// A length prefix above 64 MiB makes ServeTcp drop the connection instead of buffering the frame.
constexpr uint32_t kMaxFrame = 64u * 1024 * 1024;

// Writes the most significant byte first: 258 becomes the bytes 00 00 01 02, which is the order
// ServeTcp reads prefixes in.
std::string BigEndian32(uint32_t n) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
  return out;
}

void SendAll(plat::SocketHandle s, std::string_view bytes) {
  std::size_t sent = 0;
  // Loops because one send may take only part of the bytes; on an error or a closed peer it gives
  // up silently, so the reply is cut short.
  while (sent < bytes.size()) {
    const int n = plat::SocketSend(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// An exception class the client side does not register.
VOR_DECLARE_EXCEPTION(ENotRegisteredHere, EROException);

}  // namespace

// One accepted socket, plus the bytes received but not yet consumed; stop refers to the server's
// stop_, so reads give up once the server stops.
struct TestServer::Connection {
  plat::SocketHandle s;
  const std::atomic<bool>& stop;
  std::string buf;

  // Receives more bytes; false when the peer closed, on failure, or when the server stops.
  bool More() {
    // Waits in kSliceMs slices instead of blocking, so a stop is noticed within about one slice;
    // each successful call appends at most one 64 KiB block.
    while (!stop) {
      const int r = plat::SocketWaitReadable(s, kSliceMs);
      if (r < 0) return false;
      if (r == 0) continue;
      char block[65536];
      const int n = plat::SocketRecv(s, block, sizeof block);
      if (n <= 0) return false;
      buf.append(block, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }
  // Returns everything up to and including the marker and keeps the rest buffered for the next
  // read; it gives up once more than 64 KiB are buffered without the marker.
  bool ReadUntil(std::string_view marker, std::string& out) {
    std::size_t at;
    while ((at = buf.find(marker)) == std::string::npos) {
      if (buf.size() > 65536 || !More()) return false;
    }
    out = buf.substr(0, at + marker.size());
    buf.erase(0, at + marker.size());
    return true;
  }
  bool ReadExactly(std::size_t count, std::string& out) {
    while (buf.size() < count) {
      if (!More()) return false;
    }
    out = buf.substr(0, count);
    buf.erase(0, count);
    return true;
  }
  void WaitUntilStop() {
    while (!stop) plat::Sleep(kSliceMs);
  }
};

TestServer::TestServer(ServerProtocol protocol, std::string name)
    : protocol_(protocol), name_(std::move(name)), description_(kTestServiceDescription) {
  plat::SocketStartupFailure failure;
  plat::SocketStartup(failure);
  // Listening happens before the accept thread starts, so Port() is already set when the
  // constructor returns.
  Listen();
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  Stop();
}

std::string TestServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/bin";
}

void TestServer::Listen() {
  listener_ = plat::SocketOpenStream();
  const int one = 1;
  plat::SocketSetOption(listener_, plat::kSolSocket, plat::kSoReuseAddr, &one, sizeof one);
  // port_ is 0 on the first call, which binds an ephemeral port. Later calls from AcceptLoop
  // rebind the port recorded below, and SO_REUSEADDR allows this. That is how SetRefusing(false)
  // listens again on the same port.
  plat::SocketBind(listener_, "127.0.0.1", static_cast<uint16_t>(port_));
  plat::SocketListen(listener_, 32);
  std::string ip;
  uint16_t port = 0;
  plat::SocketLocalAddress(listener_, ip, port);
  port_ = port;
  listening_ = true;
}

void TestServer::SetRefusing(bool refusing) {
  wantListening_ = !refusing;
  // Only the accept thread changes listening_ after construction, so this polls for up to about
  // five seconds until that thread has acted on wantListening_.
  for (int i = 0; i < 5000 && listening_ != !refusing; ++i) plat::Sleep(1);
}

void TestServer::AcceptLoop() {
  while (!stop_) {
    // The switch is applied here so that only the accept thread ever opens or closes listener_.
    if (wantListening_ != listening_) {
      if (listening_) {
        plat::SocketClose(listener_);
        listener_ = plat::kInvalidSocket;
        listening_ = false;
      } else {
        Listen();
      }
    }
    if (!listening_) {
      plat::Sleep(1);
      continue;
    }
    if (plat::SocketWaitReadable(listener_, kSliceMs) <= 0) continue;
    const plat::SocketHandle s = plat::SocketAccept(listener_);
    if (s == plat::kInvalidSocket) continue;
    // Counted at accept time; each worker thread stays in workers_ until Stop joins it.
    ++connections_;
    std::lock_guard<std::mutex> g(m_);
    workers_.emplace_back([this, s] { Serve(s); });
  }
  if (listener_ != plat::kInvalidSocket) plat::SocketClose(listener_);
  listener_ = plat::kInvalidSocket;
}

void TestServer::Stop() {
  // exchange lets only the first call proceed, so the destructor does nothing more after an
  // explicit Stop.
  if (stop_.exchange(true)) return;
  // The accept thread is joined first so that no worker is added after the swap. The workers are
  // joined outside m_ because they lock m_ themselves, in Record and ServeHttp.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(m_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

void TestServer::Serve(plat::SocketHandle s) {
  Connection c{s, stop_, {}};
  bool open = true;
  try {
    while (open && !stop_) open = protocol_ == ServerProtocol::Http ? ServeHttp(c) : ServeTcp(c);
  } catch (...) {
    // A request the server cannot read ends the connection.
  }
  // ResetMidReply has already given up the socket and marked it invalid, so it is not shut down or
  // closed a second time.
  if (c.s != plat::kInvalidSocket) {
    plat::SocketShutdown(c.s, plat::kShutSend);
    plat::SocketClose(c.s);
  }
}

bool TestServer::ServeHttp(Connection& c) {
  std::string head;
  if (!c.ReadUntil("\r\n\r\n", head)) return false;
  std::size_t length = 0;
  const std::string lower = LowerCase(head);
  // The search runs on a lowercased copy, so the header name matches in any case. 17 is the length
  // of "\r\ncontent-length:", and stoul on the original head skips the spaces and reads the
  // digits. Without the header the body is empty; an unreadable number throws, and Serve's catch
  // ends the connection.
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
  std::string body;
  if (!c.ReadExactly(length, body)) return false;
  {
    std::lock_guard<std::mutex> g(m_);
    lastHead_ = head;
  }
  // The mode is read once per request, so a concurrent SetMode cannot mix two behaviours in one
  // reply.
  const ServerMode mode = mode_;
  if (mode == ServerMode::Stall) {
    ++requests_;
    c.WaitUntilStop();
    return false;
  }
  if (mode == ServerMode::Status404 || mode == ServerMode::Status503) {
    ++requests_;
    const std::string status = mode == ServerMode::Status404 ? "404 Not Found" : "503 Service Unavailable";
    SendAll(c.s, "HTTP/1.1 " + status +
                     "\r\nContent-Type: text/plain\r\nContent-Length: 7\r\nConnection: close\r\n\r\nnothing");
    return false;
  }
  bool isException = false;
  const std::string reply = Answer(body, isException);
  // An exception reply goes out as status 500 rather than 200.
  const std::string out = std::string("HTTP/1.1 ") + (isException ? "500 Internal Server Error" : "200 OK") +
                          "\r\nContent-Type: application/binary\r\nContent-Length: " + std::to_string(reply.size()) +
                          "\r\nConnection: close\r\n\r\n" + reply;
  ++requests_;
  if (mode == ServerMode::ResetMidReply) {
    // The client receives the first half of the reply, then a reset after a 20 ms pause.
    SendAll(c.s, std::string_view(out).substr(0, out.size() / 2));
    plat::Sleep(20);
    CloseWithReset(c.s);
    c.s = plat::kInvalidSocket;
    return false;
  }
  SendAll(c.s, out);
  return false;
}

bool TestServer::ServeTcp(Connection& c) {
  std::string prefix;
  if (!c.ReadExactly(4, prefix)) return false;
  uint32_t n = 0;
  // The prefix is big-endian: the bytes 00 00 01 02 give 258.
  for (char ch : prefix) n = (n << 8) | static_cast<uint8_t>(ch);
  if (n > kMaxFrame) return false;
  std::string body;
  if (!c.ReadExactly(n, body)) return false;
  const ServerMode mode = mode_;
  if (mode == ServerMode::Stall) {
    ++requests_;
    c.WaitUntilStop();
    return false;
  }
  bool isException = false;
  const std::string reply = Answer(body, isException);
  const std::string out = BigEndian32(static_cast<uint32_t>(reply.size())) + reply;
  ++requests_;
  if (mode == ServerMode::ResetMidReply) {
    SendAll(c.s, std::string_view(out).substr(0, out.size() / 2));
    plat::Sleep(20);
    CloseWithReset(c.s);
    c.s = plat::kInvalidSocket;
    return false;
  }
  SendAll(c.s, out);
  return mode != ServerMode::CloseAfterReply;
}

std::string TestServer::Answer(const std::string& request, bool& isException) {
  isException = false;
  // The method is read once, so the request is deciphered and the reply enciphered with the same
  // method even if SetEncryption runs meanwhile. Without a method, an enciphered request is taken
  // as plain bytes.
  const TROEncryptionMethod method = encryption_;
  std::string plain = request;
  if (method != tetNone) {
    TMemoryStream source;
    source.LoadFromString(request);
    TMemoryStream decoded;
    UnpackPayload(source, decoded, "");
    plain = std::string(decoded.View());
  }
  std::string reply;
  // PROBE and RODL are compared after deciphering, so they are recognised enciphered as well.
  if (plain == "PROBE") {
    Record("PROBE");
    reply = LowercaseProbe ? "probedok" : "PROBEDOK";
  } else if (plain == "RODL") {
    Record("RODL");
    std::lock_guard<std::mutex> g(m_);
    reply = description_;
  } else {
    reply = AnswerMessage(plain, isException);
  }
  if (method != tetNone) {
    TMemoryStream source;
    source.LoadFromString(reply);
    TMemoryStream encoded;
    // The reply is enciphered with the default (empty) key and without compression.
    PackPayload(source, encoded, "", false, method);
    reply = std::string(encoded.View());
  }
  return reply;
}

std::string TestServer::AnswerMessage(const std::string& request, bool& isException) {
  TMemoryStream in;
  in.LoadFromString(request);
  TMemoryStream out;
  TROBinMessage reader;
  TROBinMessage writer;
  try {
    reader.ReadFromStream(in);
    const std::string op = reader.GetMessageName();
    // The operation is recorded before dispatch, so Seen also lists operations that fail or are
    // unknown.
    Record(op);
    writer.InitializeResponse(nullptr, "TestLibrary", "TestService", op + "Response");
    if (op == "Sum") {
      int32_t a = 0, b = 0;
      ReadParam(reader, "A", a);
      ReadParam(reader, "B", b);
      const int32_t r = a + b;
      WriteParam(writer, "Result", r);
    } else if (op == "Whoami") {
      const AnsiString r = name_;
      WriteParam(writer, "Result", r);
    } else if (op == "Echo") {
      UTF8String text;
      ReadParam(reader, "Text", text);
      WriteParam(writer, "Result", text);
    } else if (op == "Fail") {
      UTF8String cls, text;
      ReadParam(reader, "ClassName", cls);
      ReadParam(reader, "Text", text);
      // This class is thrown directly, so the exception reply names a type the client does not
      // register.
      if (cls == "ENotRegisteredHere") throw ENotRegisteredHere(text);
      // A registered class is found by name, instantiated and given the text before it is raised;
      // an unknown name falls through to a plain Exception.
      if (const TClass* c = FindExceptionClass(cls)) {
        std::unique_ptr<Exception> e(static_cast<Exception*>(c->NewInstance()));
        e->SetMessage(text);
        e->Raise();
      }
      throw Exception(text);
    } else {
      throw EROException("Unknown operation " + op);
    }
    writer.WriteToStream(out);
  } catch (const Exception& e) {
    // An empty message name means the request could not be read at all, and it is recorded as
    // "invalid".
    if (reader.GetMessageName().empty()) Record("invalid");
    // Any partial output is discarded before the exception reply is written.
    out.SetSize(0);
    writer.WriteException(out, e);
    isException = true;
  }
  return std::string(out.View());
}

void TestServer::SetDescription(std::string text) {
  std::lock_guard<std::mutex> g(m_);
  description_ = std::move(text);
}

void TestServer::Record(const std::string& what) {
  std::lock_guard<std::mutex> g(m_);
  seen_.push_back(what);
}

std::vector<std::string> TestServer::Seen() const {
  std::lock_guard<std::mutex> g(m_);
  return seen_;
}

std::string TestServer::LastHead() const {
  std::lock_guard<std::mutex> g(m_);
  return lastHead_;
}

// Polls every 2 ms and returns false once the deadline passes before count requests are reached.
bool TestServer::WaitForRequests(int count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (requests_ < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    plat::Sleep(2);
  }
  return true;
}

}  // namespace vortest
