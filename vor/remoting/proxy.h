// TROProxy: the base of the objects that implement a service interface on the caller's side.
//
// A proxy holds the message and the channel it works with (as interfaces) and carries out every
// operation of its service interface with the same sequence (RemoteCall):
//   1. the interface name (the override, else GetInterfaceName());
//   2. InitializeRequest on the message with the channel as transport and the library and
//      operation names;
//   3. the in and in-out parameters, in declaration order, through WriteParameter;
//   4. Finalize;
//   5. Dispatch through the channel (which writes the request, exchanges it and parses the reply;
//      an exception reply is raised there);
//   6. the result ("Result") and the out and in-out parameters through ReadParameter;
//   7. always, also after a failure: CallCompleted and ReleaseBody; a failure then reaches the
//      caller unchanged.
// Proxies are reference-counted; they live as long as the caller's interface reference.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vor/core/interfaces.h"
#include "vor/remoting/interfaces.h"

namespace vor {

class TROProxy : public TInterfacedObject {
  VOR_CLASS(TROProxy, TInterfacedObject)
  TROProxy(ComPtr<IROMessage> aMessage, ComPtr<IROChannel> aTransportChannel)
      : message_(std::move(aMessage)), channel_(std::move(aTransportChannel)) {}
  TROProxy(std::string anInterfaceName, ComPtr<IROMessage> aMessage, ComPtr<IROChannel> aTransportChannel)
      : TROProxy(std::move(aMessage), std::move(aTransportChannel)) {
    interfaceName_ = std::move(anInterfaceName);
  }

  // The name of the service interface this proxy class implements.
  virtual std::string GetInterfaceName() const = 0;
  std::string InterfaceName() const { return interfaceName_.empty() ? GetInterfaceName() : interfaceName_; }
  const ComPtr<IROMessage>& Message() const { return message_; }
  const ComPtr<IROChannel>& TransportChannel() const { return channel_; }

 protected:
  // Runs one operation: writeIn(IROMessage&) writes the in and in-out parameters, readOut
  // (IROMessage&) reads the result and the out and in-out parameters.
  template <class WriteIn, class ReadOut>
  void RemoteCall(const std::string& aLibraryName, const std::string& anOperationName, WriteIn&& writeIn,
                  ReadOut&& readOut) {
    IROMessage& message = *message_;
    IROTransport* transport = channel_.Get();
    const std::string name = InterfaceName();
    try {
      message.InitializeRequest(transport, aLibraryName, name, anOperationName);
      writeIn(message);
      message.Finalize();
      channel_->Dispatch(&message);
      readOut(message);
    } catch (...) {
      Complete(message, transport);
      throw;
    }
    Complete(message, transport);
  }

 private:
  static void Complete(IROMessage& aMessage, IROTransport* aTransport) {
    aMessage.CallCompleted(aTransport);
    aMessage.ReleaseBody();
  }

  ComPtr<IROMessage> message_;
  ComPtr<IROChannel> channel_;
  std::string interfaceName_;
};

// Writes / reads one parameter through its declared type's descriptor.
template <class T>
void WriteParam(IROMessage& aMessage, std::string_view aName, const T& aValue) {
  aMessage.WriteParameter(aName, TypeInfoOf<T>(), &aValue, {});
}
template <class T>
void ReadParam(IROMessage& aMessage, std::string_view aName, T& aValue) {
  aMessage.ReadParameter(aName, TypeInfoOf<T>(), &aValue, {});
}

}  // namespace vor
