/*
 * Implements the HTTP channel over a TIdHTTP client. The constructor calls SetupClient, and
 * CreateClient builds the client that Http() returns. The IROWebTransport accessors read and write
 * that client's request. SendAndReceive checks the properties and posts the request stream to
 * targetURL_. It turns a 500 reply into an ordinary reply body and lets every other failure
 * propagate.
 */
#include "vor/channels/http_channel.h"

#include "vor/core/strings.h"
#include "vor/net/exceptions.h"

namespace vor {

TROHTTPChannel::TROHTTPChannel(TComponent* aOwner) : TROCustomSocketChannel(aOwner) {
  SetupClient();
}

// Stops probing as the channel is destroyed; the probing tests expect this to wait for a pass in
// progress.
TROHTTPChannel::~TROHTTPChannel() {
  StopProbing();
}

HResult TROHTTPChannel::QueryInterface(const TGUID& iid, void** obj) {
  // A null out-pointer is refused before any lookup; IROWebTransport is answered here, and every
  // other interface is left to the socket channel base.
  if (!obj) return hr::InvalidPointer;
  if (iid == IROWebTransport::IID) {
    *obj = static_cast<IROWebTransport*>(this);
    return hr::Ok;
  }
  return TROCustomSocketChannel::QueryInterface(iid, obj);
}

TIdTCPClient* TROHTTPChannel::CreateClient() {
  auto* http = new TIdHTTP(this);
  http->Request()->UserAgent = kDefaultUserAgent;
  http->SetPort(80);
  http->SetHost("127.0.0.1");
  // Runs after each connection is made and reads DisableNagle at that moment, so a change to the
  // flag applies from the next post on.
  http->AfterConnect = [this] {
    if (DisableNagle) DisableNagleOnSocket();
  };
  // A newly created client starts with no target; CheckProperties then fills an empty one from the
  // locators or raises.
  targetURL_.clear();
  return http;
}

void TROHTTPChannel::SetTargetURL(const std::string& aValue) {
  targetURL_ = Trim(aValue);
}

void TROHTTPChannel::SetRequestHeader(const std::string& aName, const std::string& aValue) {
  TIdHeaderList& headers = *Http()->Request()->CustomHeaders();
  const std::string prefix = aName + ": ";
  std::string line = prefix + aValue;
  // Deleting and then inserting at i keeps the header in its place in the list. Matching is by
  // prefix and letter case counts, so "x-token" adds a line instead of replacing "X-Token".
  for (int i = 0; i < headers.Count(); ++i) {
    if (headers[i].starts_with(prefix)) {
      headers.Delete(i);
      headers.Insert(i, std::move(line));
      return;
    }
  }
  headers.Add(std::move(line));
}

std::string TROHTTPChannel::GetRequestHeader(const std::string& aName) {
  // Reads HeaderLines, the lines of the last request sent, not CustomHeaders, so a header set
  // since then shows only after the next post.
  const TIdHeaderList& lines = *Http()->Request()->HeaderLines();
  const std::string prefix = aName + ": ";
  for (const std::string& line : lines.Lines()) {
    // Example: "Content-Type: application/binary" leaves " application/binary" after the first
    // ':', which is trimmed to "application/binary".
    if (line.starts_with(prefix)) return Trim(std::string_view(line).substr(line.find(':') + 1));
  }
  return std::string();
}

void TROHTTPChannel::SetResponseHeader(const std::string&, const std::string&) {}

std::string TROHTTPChannel::GetQueryParameter(int32_t) {
  return std::string();
}

void TROHTTPChannel::CheckProperties() {
  TROCustomSocketChannel::CheckProperties();
}

void TROHTTPChannel::SendAndReceive(TStream& aRequest, TStream& aResponse) {
  CheckProperties();
  TIdHTTP& http = *Http();
  // The option is only ever added here; once set, it stays after KeepAlive is turned off.
  if (KeepAlive) http.HTTPOptions.Include(hoKeepOrigProtocol);
  try {
    http.Post(targetURL_, aRequest, aResponse);
  } catch (const EIdHTTPProtocolException& e) {
    // Any status but 500 propagates with its ErrorCode.
    if (e.ErrorCode != 500) throw;
    // The stream is emptied before the body is written, so nothing from the attempt remains. It is
    // then rewound so the reader starts at the body's first byte.
    aResponse.SetSize(0);
    aResponse.SetPosition(0);
    aResponse.WriteString(e.ReplyBody);
    aResponse.SetPosition(0);
  }
}

}  // namespace vor
