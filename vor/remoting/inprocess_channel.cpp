/*
 * Serves requests without a network: dispatching a message serialises it, hands the request bytes
 * to OnRequest, rewinds the reply and parses it back into the same message. Each dispatch raises
 * if OnRequest is unset.
 */
#include "vor/remoting/inprocess_channel.h"

#include <memory>

#include "vor/remoting/ro_exceptions.h"

namespace vor {

HResult TROInProcessChannel::QueryInterface(const TGUID& iid, void** obj) {
  return QueryInterfaceFor<TROInProcessChannel, IROChannel, IROTransport>(this, iid, obj);
}

void TROInProcessChannel::Dispatch(TStream* aRequest, TStream* aResponse) {
  if (!OnRequest) throw EROException::CreateFmt("%s.OnRequest must be assigned.", Name());
  ++dispatchCount_;
  aRequest->SetPosition(0);
  OnRequest(*aRequest, *aResponse);
  aResponse->SetPosition(0);
}

void TROInProcessChannel::Dispatch(IROMessage* aMessage) {
  ComPtr<IROMessage> hold(aMessage);
  BeforeMessageDispatch(aMessage);
  TMemoryStream request;
  aMessage->WriteToStream(request);
  auto reply = std::make_unique<TMemoryStream>();
  Dispatch(&request, reply.get());
  aMessage->ReplyReceived(this);
  bool freeStream = true;
  aMessage->ReadFromStream(reply.get(), freeStream);
  // The message took the reply stream over, so the stream's ownership passes to the message.
  if (!freeStream) reply.release();  // the message owns it now
}

}  // namespace vor
