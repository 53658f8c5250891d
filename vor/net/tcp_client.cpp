/*
 * Connects the connection to Host:Port. It creates a socket handler of its own when none is set
 * and forwards that handler's status events as this client's. It then opens and connects the
 * handler and runs the intercept, status and connected hooks in that order. Any exception on the
 * way closes the handler and is rethrown.
 */
#include "vor/net/tcp_client.h"

#include <memory>

#include "vor/net/exceptions.h"

namespace vor {

TIdTCPClient::TIdTCPClient(TComponent* owner) : TIdTCPConnection(owner) {}

void TIdTCPClient::Connect(const std::string& host, int32_t port, int timeoutMs) {
  SetHost(host);
  SetPort(port);
  Connect(timeoutMs);
}

void TIdTCPClient::Connect(int timeoutMs) {
  if (!ioHandler_) {
    auto handler = std::make_unique<TIdIOHandlerSocket>(nullptr);
    handler->OnStatus = [this](TObject*, TIdStatus status, const std::string& text) {
      if (OnStatus) OnStatus(this, status, text);
    };
    ioHandler_ = TOwnedOrBorrowed<TIdIOHandler>(std::move(handler));
  } else if (ioHandler_->Connected()) {
    throw EIdAlreadyConnected("Already connected.");
  }
  try {
    ioHandler_->Open();
    // Cleared after Open, so buffered bytes and the peer-closed flag of an earlier connection do
    // not carry over.
    ResetConnectionState();
    ioHandler_->ConnectClient(host_, port_, BoundIP, BoundPort, BoundPortMin, BoundPortMax,
                              ConnectTimeout >= 0 ? ConnectTimeout : timeoutMs);
    if (Intercept()) Intercept()->Connect(this);
    DoStatus(hsConnected);
    if (AfterConnect) AfterConnect();
    if (OnConnected) OnConnected(this);
  } catch (...) {
    if (ioHandler_) ioHandler_->Close();
    throw;
  }
}

}  // namespace vor
