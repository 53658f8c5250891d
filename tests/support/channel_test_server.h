// A small remote-call server on 127.0.0.1 for the channel tests, over HTTP or over TCP frames.
//
// Each request is answered the way a real server of the binary format answers it: "PROBE" with
// "PROBEDOK", "RODL" with a service description, and anything else is read with a TROBinMessage and
// answered with another (results, or an exception reply: HTTP status 500 on HTTP). The service,
// "TestService" (ancestor "BaseService"), has the operations of ITestService below.
//
// Switches, each readable and settable from the test thread at any time:
// - SetMode: Normal, Stall (read the request, never answer until stopped), ResetMidReply (send half
//   the reply, then reset the connection), CloseAfterReply (TCP: close the connection after each
//   reply), Status404 / Status503 (HTTP status without a reply).
// - SetRefusing(true) closes the listening socket so connects are refused; false listens again on
//   the same port.
// - SetEncryption(method): replies are enciphered (and enciphered requests deciphered) with the
//   default key; a server without encryption does not decipher anything.
// - LowercaseProbe: answers "probedok" instead.
// Counters: connections accepted, requests answered (counted before the answer goes out),
// operations seen in order.
//
// Every wait is bounded or ends when the server stops; the destructor stops it and joins every
// thread, so a misbehaving client makes a test fail rather than hang.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vor/crypto/encryption.h"
#include "vor/platform/socket.h"
#include "vor/remoting/proxy.h"

namespace vortest {

enum class ServerProtocol { Http, Tcp };
enum class ServerMode { Normal, Stall, ResetMidReply, CloseAfterReply, Status404, Status503 };

// The test service's interface and its proxy.
struct ITestService : vor::IInterface {
  VOR_IID("{6D1F2C3B-8E4A-4B59-9C7D-0A1B2C3D4E5F}")
  static constexpr const char* InterfaceName() { return "ITestService"; }
  virtual int32_t Sum(int32_t A, int32_t B) = 0;
  // The name the server was given.
  virtual std::string Whoami() = 0;
  virtual std::string Echo(const std::string& Text) = 0;
  // Raises ClassName (as the server knows it) with Text on the server.
  virtual void Fail(const std::string& ClassName, const std::string& Text) = 0;

 protected:
  ~ITestService() = default;
};

class TTestService_Proxy : public vor::TROProxy, public ITestService {
  VOR_CLASS(TTestService_Proxy, vor::TROProxy)
  using vor::TROProxy::TROProxy;
  vor::HResult QueryInterface(const vor::TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return TROProxy::_AddRef(); }
  int32_t _Release() override { return TROProxy::_Release(); }
  std::string GetInterfaceName() const override { return "TestService"; }

  int32_t Sum(int32_t A, int32_t B) override;
  std::string Whoami() override;
  std::string Echo(const std::string& Text) override;
  void Fail(const std::string& ClassName, const std::string& Text) override;
};

// The description the server answers "RODL" with.
extern const char* const kTestServiceDescription;

class TestServer {
 public:
  explicit TestServer(ServerProtocol protocol, std::string name = "server");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  const std::string& Name() const { return name_; }
  // "http://127.0.0.1:<port>/bin".
  std::string Url() const;

  void SetMode(ServerMode mode) { mode_ = mode; }
  void SetRefusing(bool refusing);
  void SetEncryption(vor::TROEncryptionMethod method) { encryption_ = method; }
  std::atomic<bool> LowercaseProbe{false};
  // What "RODL" is answered with (kTestServiceDescription at first).
  void SetDescription(std::string text);

  int Connections() const { return connections_; }
  int Requests() const { return requests_; }
  // "PROBE", "RODL" or the operation name of each request, in arrival order.
  std::vector<std::string> Seen() const;
  // The head of the last HTTP request.
  std::string LastHead() const;
  // Waits up to timeoutMs for `count` requests to have been served.
  bool WaitForRequests(int count, int timeoutMs = 5000) const;

  void Stop();

 private:
  struct Connection;
  void Listen();
  void AcceptLoop();
  void Serve(vor::platform::SocketHandle s);
  bool ServeHttp(Connection& c);
  bool ServeTcp(Connection& c);
  // The reply payload for a request payload; isException tells an exception reply.
  std::string Answer(const std::string& request, bool& isException);
  std::string AnswerMessage(const std::string& request, bool& isException);
  void Record(const std::string& what);

  ServerProtocol protocol_;
  std::string name_;
  int port_ = 0;
  vor::platform::SocketHandle listener_ = vor::platform::kInvalidSocket;  // the accept thread's
  std::atomic<bool> wantListening_{true};
  std::atomic<bool> listening_{false};
  std::atomic<bool> stop_{false};
  std::atomic<ServerMode> mode_{ServerMode::Normal};
  std::atomic<vor::TROEncryptionMethod> encryption_{vor::tetNone};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  mutable std::mutex m_;
  std::vector<std::string> seen_;
  std::string lastHead_;
  std::string description_;
  std::thread acceptThread_;
  std::vector<std::thread> workers_;  // guarded by m_
};

}  // namespace vortest
