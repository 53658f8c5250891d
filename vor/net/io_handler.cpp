#include "vor/net/io_handler.h"

#include <atomic>

#include "vor/core/thread.h"
#include "vor/net/anti_freeze.h"
#include "vor/net/exceptions.h"
#include "vor/net/stack.h"
#include "vor/platform/sync.h"

namespace vor {

void TIdSocksInfo::Assign(const TPersistent* source) {
  if (const auto* src = source ? source->As<TIdSocksInfo>() : nullptr) {
    Host = src->Host;
    Port = src->Port;
    Version = src->Version;
    Authentication = src->Authentication;
    Username = src->Username;
    Password = src->Password;
    return;
  }
  TPersistent::Assign(source);
}

namespace {

// Runs the blocking connect of a timed connect. Errors 10004, 10009 and 10038 mean the waiting
// thread gave up and shut the socket under it; any other failure is kept for the waiting thread.
class TIdConnectThread : public TThread {
  VOR_CLASS(TIdConnectThread, TThread)
  TIdConnectThread(TIdSocketHandle& binding, std::string ip, int port)
      : binding_(binding), ip_(std::move(ip)), port_(port) {
    Start();
  }
  ~TIdConnectThread() override { WaitFor(); }

  platform::Event Done{true, false};
  std::string ExceptionMessage;

 protected:
  void Execute() override {
    const int rc = binding_.Connect(ip_, port_);
    if (rc == -1) {
      const int code = platform::LastSocketError();
      const std::string binding = platform::TakeSocketBindingFailure();
      if (!binding.empty()) {
        ExceptionMessage = binding;
      } else if (code != 10004 && code != 10009 && code != 10038) {
        ExceptionMessage = TIdStack::SocketErrorMessage(code);
      }
    }
    Done.Set();
  }

 private:
  TIdSocketHandle& binding_;
  std::string ip_;
  int port_;
};

}  // namespace

TIdIOHandlerSocket::TIdIOHandlerSocket(TComponent* owner)
    : TIdIOHandler(owner), socksInfo_(std::make_unique<TIdSocksInfo>()) {}

TIdIOHandlerSocket::~TIdIOHandlerSocket() {
  Close();
}

void TIdIOHandlerSocket::Open() {
  if (!binding_) {
    binding_ = std::make_unique<TIdSocketHandle>();
  } else {
    binding_->Reset();
  }
}

void TIdIOHandlerSocket::Close() {
  if (binding_) binding_->CloseSocket();
}

bool TIdIOHandlerSocket::Connected() const {
  return binding_ && binding_->HandleAllocated();
}

void TIdIOHandlerSocket::ConnectClient(const std::string& host, int port, const std::string& boundIP, int boundPort,
                                       int boundPortMin, int boundPortMax, int timeoutMs) {
  if (socksInfo_->Version != svNoSocks) {
    throw EIdSocksError("SOCKS negotiation is not supported");
  }
  if (!binding_) binding_ = std::make_unique<TIdSocketHandle>();
  binding_->AllocateSocket();
  binding_->IP = boundIP;
  binding_->Port = boundPort;
  binding_->ClientPortMin = boundPortMin;
  binding_->ClientPortMax = boundPortMax;
  binding_->Bind();
  if (!TIdStack::IsIP(host)) DoStatus(hsResolving, host);
  const std::string ip = GStack().ResolveHost(host);
  if (!UseNagle) binding_->SetSockOpt(platform::kIpProtoTcp, platform::kTcpNoDelay, 1);
  DoStatus(hsConnecting, ip);
  if (timeoutMs != -1 && timeoutMs != 0) {
    TimedConnect(ip, port, timeoutMs);
  } else if (TIdAntiFreezeBase::ShouldUse()) {
    TimedConnect(ip, port, 120000);
  } else {
    TIdStack::CheckForSocketError(binding_->Connect(ip, port));
  }
  binding_->UpdateBindingLocal();
  binding_->UpdateBindingPeer();
}

void TIdIOHandlerSocket::TimedConnect(const std::string& ip, int port, int timeoutMs) {
  TIdConnectThread thread(*binding_, ip, port);
  const bool forever = timeoutMs == -2 || timeoutMs < 0;
  const int step = TIdAntiFreezeBase::IdleTimeOutOr(125) < 125 ? TIdAntiFreezeBase::IdleTimeOutOr(125) : 125;
  int64_t left = forever ? 0 : timeoutMs;
  bool finished = false;
  // Waits for the thread in steps, letting the anti-freeze run between them; the wait ends as soon
  // as the connect does.
  while (forever || left > step) {
    if (thread.Done.Wait(static_cast<uint32_t>(step)) == platform::WaitResult::Signaled) {
      finished = true;
      break;
    }
    TIdAntiFreezeBase::DoProcess(false);
    left -= step;
  }
  if (!finished && left > 0) finished = thread.Done.Wait(static_cast<uint32_t>(left)) == platform::WaitResult::Signaled;
  if (!finished) finished = thread.Done.Wait(0) == platform::WaitResult::Signaled;
  if (!finished) {
    thread.Terminate();
    binding_->Abort();
    thread.WaitFor();
    binding_->CloseSocket();
    throw EIdConnectTimeout("Connect timed out.");
  }
  thread.WaitFor();
  if (!thread.ExceptionMessage.empty()) throw EIdConnectException(thread.ExceptionMessage);
}

int TIdIOHandlerSocket::Readable(int timeoutMs) {
  if (!binding_ || !binding_->HandleAllocated()) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
  if (!TIdAntiFreezeBase::ShouldUse()) return binding_->Readable(timeoutMs);
  // In slices, with the host's messages processed between them.
  const int slice = TIdAntiFreezeBase::IdleTimeOutOr(250);
  int64_t left = timeoutMs;
  for (;;) {
    const int wait = timeoutMs < 0 ? slice : static_cast<int>(left < slice ? left : slice);
    if (!binding_ || !binding_->HandleAllocated()) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    const int rc = binding_->Readable(wait);
    TIdAntiFreezeBase::DoProcess(rc == 0);
    if (rc > 0) return rc;
    if (timeoutMs >= 0) {
      left -= wait;
      if (left <= 0) return 0;
    }
  }
}

int TIdIOHandlerSocket::Recv(void* buffer, int size) {
  if (!binding_ || !binding_->HandleAllocated()) throw EIdClosedSocket("Disconnected.");
  return binding_->Recv(buffer, size);
}

int TIdIOHandlerSocket::Send(const void* buffer, int size) {
  if (!binding_ || !binding_->HandleAllocated()) throw EIdClosedSocket("Disconnected.");
  return binding_->Send(buffer, size);
}

}  // namespace vor
