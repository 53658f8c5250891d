// TROHTTPChannel: delivers every request as one HTTP post to TargetURL.
//
// The exchange: CheckProperties (an empty TargetURL is filled from the locators or raises
// "<Name>.TargetURL must be set."), KeepAlive adds hoKeepOrigProtocol to the client's HTTPOptions
// (the post then keeps the client's protocol version instead of HTTP/1.0; the channel never takes
// the option away again), then NetClient.Post. A 2xx reply's body is the reply. A 500 reply is no
// failure for the channel: its body becomes the reply (so an exception message a server returns
// with that status is raised as the server's exception), byte for byte. Every other status raises
// EIdHTTPProtocolException (with ErrorCode), which the dispatch may answer with a failover, as it
// does with connection failures.
//
// The client (a TIdHTTP) starts with the user agent "VorIrudore SDK" and 127.0.0.1:80; each post
// opens a fresh connection, and DisableNagle sets TCP_NODELAY on each (through the client's
// OnConnected). Through IROWebTransport messages set the content type and the user agent, and
// callers add request header lines (SetRequestHeader) and read those of the last request sent
// (GetRequestHeader). PeerAddress is always empty.
#pragma once

#include <string>

#include "vor/channels/socket_channel.h"
#include "vor/net/http.h"

namespace vor {

class TROHTTPChannel : public TROCustomSocketChannel, public IROWebTransport {
  VOR_CLASS(TROHTTPChannel, TROCustomSocketChannel)
  explicit TROHTTPChannel(TComponent* aOwner = nullptr);
  ~TROHTTPChannel() override;

  // ---- IInterface ----
  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  // ---- IROTransport / IROSocketTransport ----
  TObject* TransportObject() override { return this; }
  std::string PeerAddress() override { return std::string(); }

  // ---- IROWebTransport ----
  // Replaces the first custom header line that begins with aName + ": " (letter case counts), or
  // adds one at the end.
  void SetRequestHeader(const std::string& aName, const std::string& aValue) override;
  // From the lines of the last request sent: the text after the first ':' of the first line that
  // begins with aName + ": ", trimmed; empty when there is none.
  std::string GetRequestHeader(const std::string& aName) override;
  std::string GetContentType() override { return Http()->Request()->ContentType; }
  void SetContentType(const std::string& aValue) override { Http()->Request()->ContentType = aValue; }
  std::string GetUserAgent() override { return Http()->Request()->UserAgent; }
  void SetUserAgent(const std::string& aValue) override { Http()->Request()->UserAgent = aValue; }
  std::string GetTargetURL() override { return targetURL_; }
  void SetTargetURL(const std::string& aValue) override;
  // The server side of an exchange: nothing on a client channel.
  void SetResponseHeader(const std::string& aName, const std::string& aValue) override;
  std::string GetQueryString() override { return std::string(); }
  std::string GetPathInfo() override { return std::string(); }
  std::string GetLocation() override { return std::string(); }
  std::string GetQueryParameter(int32_t anIndex) override;

  void SendAndReceive(TStream& aRequest, TStream& aResponse) override;
  void CheckProperties() override;

  TIdHTTP* Http() const { return static_cast<TIdHTTP*>(NetClient()); }
  const std::string& TargetURL() const { return targetURL_; }

  VOR_PUBLISHED(VOR_READONLY(NetClient, Http), VOR_PROPERTY(TargetURL, TargetURL, SetTargetURL),
                VOR_FIELD(KeepAlive, false), VOR_FIELD(DisableNagle, false))

 protected:
  // A TIdHTTP owned by the channel: user agent "VorIrudore SDK", 127.0.0.1:80, OnConnected set.
  TIdTCPClient* CreateClient() override;

 private:
  std::string targetURL_;
};

}  // namespace vor
