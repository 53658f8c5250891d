// libFuzzer target: the bytes a server sends back to TIdHTTP. The client runs one call (GET, POST or
// HEAD, HTTP/1.0 or 1.1, with or without followed redirects and credentials) against an in-memory
// peer that serves the input, in receive blocks whose size the first byte picks, across as many
// connections as the client opens. Status line, headers, interim replies, counted, chunked and
// close-delimited bodies, redirects, authentication retries and cookies are all read from it.
// Any outcome but a finished call or a vor::Exception is a bug.
//
// The peer never waits: a read with nothing left is the peer closing the connection.
//
// Build: cmake --preset fuzz && cmake --build --preset fuzz; smoke run: ctest --preset fuzz. Fuzz
// longer (new inputs land in the first folder, not among the seeds):
// build/fuzz/http_reply_fuzz -max_len=8192 build/fuzz/fuzz/http_reply/corpus fuzz/corpus/http_reply
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"
#include "vor/net/io_handler.h"
#include "vor/startup.h"

namespace {

using namespace vor;

class TMemoryPeer : public TIdIOHandler {
  VOR_CLASS(TMemoryPeer, TIdIOHandler)
  explicit TMemoryPeer(TComponent* owner = nullptr) : TIdIOHandler(owner) {}

  std::string_view input;
  int block = 1;
  int connects = 0;

  void Close() override { open_ = false; }
  bool Connected() const override { return open_; }
  void ConnectClient(const std::string&, int, const std::string&, int, int, int, int) override {
    if (++connects > 64) throw EIdException("Too many connections");
    open_ = true;
  }
  int Readable(int) override { return 1; }
  int Recv(void* buffer, int size) override {
    if (!open_) return 0;
    const std::size_t n = std::min({input.size(), static_cast<std::size_t>(size), static_cast<std::size_t>(block)});
    if (n == 0) {
      open_ = false;
      return 0;
    }
    std::memcpy(buffer, input.data(), n);
    input.remove_prefix(n);
    return static_cast<int>(n);
  }
  int Send(const void*, int size) override { return size; }

 private:
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (Startup(), true);
  (void)started;
  if (size < 1) return 0;
  const uint8_t options = data[0];
  TMemoryPeer peer;
  peer.input = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  static constexpr int kBlocks[] = {1, 3, 64, 4096};
  peer.block = kBlocks[options & 3];
  TIdHTTP http;
  http.SetIOHandler(&peer);
  http.ProtocolVersion = (options & 4) ? pv1_0 : pv1_1;
  http.HandleRedirects = (options & 8) != 0;
  if (options & 16) {
    http.Request()->Username = "user";
    http.Request()->Password = "secret";
  }
  if (options & 32) {
    http.OnRedirect = [](TObject*, std::string& dest, int&, bool& handled, TIdHTTPMethod&) {
      handled = dest.size() % 2 == 0;
    };
    http.HTTPOptions.Include(hoInProcessAuth);
  }
  // The program answers a challenge (with the stored credentials) when asked.
  http.OnAuthorization = [options](TObject*, TIdAuthentication* a, bool& handled) {
    handled = (options & 16) != 0;
    if (a->Username.empty()) a->Username = "asked";
  };
  http.OnProxyAuthorization = http.OnAuthorization;
  TMemoryStream reply;
  try {
    switch (options >> 6) {
      case 0:
        http.Get("http://example.test/path?q=1", reply);
        break;
      case 1: {
        TMemoryStream source;
        source.WriteString("request body");
        http.Post("http://example.test:8080/bin", source, reply);
        break;
      }
      case 2:
        http.ExecuteRequest(hmHead, "http://example.test/", nullptr, &reply);
        break;
      default:
        http.Get("http://user:pw@example.test/a/b", reply);
        break;
    }
    (void)http.StatusCode();
    (void)http.KeepAlive();
  } catch (const vor::Exception&) {
  }
  http.SetIOHandler(nullptr);
  return 0;
}
