// The HTTP client against scripted loopback peers: the exact request head, reply framing in every
// fragment size, hostile replies, redirects with credentials, authentication and failure texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_peer.h"
#include "vor/core/stream.h"
#include "vor/core/streaming.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"

namespace vor {
namespace {

using vortest::LoopbackPeer;
using vortest::PeerConnection;

class SendCounter : public TIdConnectionIntercept {
  VOR_CLASS(SendCounter, TIdConnectionIntercept)
  using TIdConnectionIntercept::TIdConnectionIntercept;
  void Send(std::string& block) override { sizes.push_back(block.size()); }
  std::vector<std::size_t> sizes;
};

std::string Reply(std::string_view statusAndHeaders, std::string_view body) {
  return std::string(statusAndHeaders) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

TEST(Http, PostHeadIsExactlyAsTabledAndLeavesInOneSend) {
  std::string request;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    request = c.ReadHttpRequest();
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    c.WaitForClose();
  });
  TIdHTTP http;
  http.Request()->ContentType = "application/binary";
  http.Request()->UserAgent = "VorIrudore SDK";
  http.Request()->CustomHeaders()->Add("X-Custom: 1");
  SendCounter counter;
  http.SetIntercept(&counter);
  TMemoryStream source, reply;
  source.WriteString("hello");
  http.Post(peer.Url("/bin/svc?x=1"), source, reply);
  const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_EQ(request,
            "POST /bin/svc?x=1 HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: application/binary\r\n"
            "Content-Length: 5\r\nX-Custom: 1\r\nHost: " +
                host +
                "\r\nAccept: text/html, */*\r\n"
                "User-Agent: VorIrudore SDK\r\n\r\nhello");
  EXPECT_EQ(counter.sizes.size(), 1u);
  EXPECT_EQ(reply.View(), "ok");
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_EQ(http.ProtocolVersion, pv1_1);  // restored after the post
  EXPECT_FALSE(http.Connected());
}

TEST(Http, KeepOrigProtocolAndEmptyBody) {
  std::string request;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    request = c.ReadHttpRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    c.WaitForClose();
  });
  TIdHTTP http;
  http.HTTPOptions.Include(hoKeepOrigProtocol);
  TMemoryStream source, reply;
  http.Post(peer.Url("/"), source, reply);
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST / HTTP/1.1");
  EXPECT_EQ(request.find("Connection:"), std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
  EXPECT_EQ(reply.Size(), 0);
}

TEST(Http, LargeBodyGoesWithTheHeadIn64KiBSends) {
  const std::string body(300000, 'b');
  std::string request;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    request = c.ReadHttpRequest();
    c.Send("HTTP/1.0 204 No Content\r\n\r\n");
    c.Close();
  });
  TIdHTTP http;
  SendCounter counter;
  http.SetIntercept(&counter);
  TMemoryStream source, reply;
  source.WriteString(body);
  http.Post(peer.Url("/"), source, reply);
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
  ASSERT_GE(counter.sizes.size(), 2u);
  EXPECT_GT(counter.sizes[0], static_cast<std::size_t>(TIdTCPConnection::kCoalesceLimit));  // head and body together
  EXPECT_EQ(http.StatusCode(), 204);
}

TEST(Http, ProxyRouteHostLinesAndAbsoluteTarget) {
  std::vector<std::string> requests;
  LoopbackPeer proxy([&](PeerConnection& c, int) {
    for (int i = 0; i < 2; ++i) {
      requests.push_back(c.ReadHttpRequest());
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
    }
    c.WaitForClose();
  });
  TIdHTTP http;
  http.ProxyParams()->SetProxyServer("127.0.0.1");
  http.ProxyParams()->SetProxyPort(proxy.Port());
  EXPECT_EQ(http.Get("http://u:p@example.invalid/a/b?c#frag"), "x");
  EXPECT_EQ(http.Get("http://example.invalid:443/d"), "x");  // http on 443 keeps its port in Host
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET http://example.invalid:80/a/b?c HTTP/1.1");
  EXPECT_NE(requests[0].find("\r\nHost: example.invalid\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nHost: example.invalid:443\r\n"), std::string::npos);
  EXPECT_EQ(proxy.Accepted(), 1);  // one kept-alive connection for both
}

// The same reply in pieces of every size from one byte: head, then a body framed three ways.
TEST(Http, ReadsRepliesAcrossFragmentSizes) {
  const struct {
    const char* name;
    std::string reply;
    bool closes;
  } framings[] = {
      {"counted", "HTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\nabcdefghijklmnopqrstuvwxyz", false},
      {"chunked with extensions",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n",
       false},
      {"chunked, blank before extension",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10 ; "
       "a=b\r\nabcdefghijklmnop\r\na\r\nqrstuvwxyz\r\n0\r\n\r\n",
       false},
      {"chunked, coding named in capitals after another",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: identity, Chunked\r\n\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
       false},
      {"until close", "HTTP/1.0 200 OK\r\nX-Folded: one\r\n two\r\n\r\nabcdefghijklmnopqrstuvwxyz", true},
      {"after 100",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\nabcdefghijklmnopqrstuvwxyz", false},
  };
  for (const auto& f : framings) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{13}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(f.name) + ", pieces of " + std::to_string(piece));
      LoopbackPeer peer([&](PeerConnection& c, int) {
        c.ReadHttpRequest();
        c.SendInPieces(f.reply, {piece}, 0);
        if (f.closes) {
          c.Close();
        } else {
          c.WaitForClose();
        }
      });
      TIdHTTP http;
      http.ReadTimeout = 5000;
      TMemoryStream reply;
      reply.WriteString("kept:");
      http.Get(peer.Url("/"), reply);
      EXPECT_EQ(reply.View(), "kept:abcdefghijklmnopqrstuvwxyz");
      EXPECT_EQ(http.StatusCode(), 200);
      if (f.closes) {
        EXPECT_EQ(http.Response()->HeaderLines()->Values("X-Folded"), "one two");
      }
    }
  }
}

// Hostile or broken replies: each ends in a clear exception, within the read timeout, without a
// large allocation.
TEST(Http, BrokenRepliesFailClearly) {
  const std::string longLine(20000, 'h');
  const struct {
    const char* name;
    std::string reply;
    const char* message;  // a part of the exception's text
  } cases[] = {
      {"status line too long", "HTTP/1.1 200 " + longLine + "\r\n\r\n", "Max line length exceeded."},
      {"header too long", "HTTP/1.1 200 OK\r\nX-Big: " + longLine + "\r\n\r\n", "Max line length exceeded."},
      {"Content-Length huge", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "Invalid Content-Length"},
      {"Content-Length negative", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", "Invalid Content-Length"},
      {"Content-Length not a number", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nabc", "Invalid Content-Length"},
      {"Content-Length twice", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       "Invalid Content-Length"},
      {"body shorter than announced", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this",
       "after 9 of 1000 bytes"},
      {"chunk size huge", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nab",
       "Invalid chunk size"},
      {"chunk size negative", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1a\r\nab", "Invalid chunk size"},
      {"chunk size overflowing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000000001\r\n",
       "Invalid chunk size"},
      {"chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1x\r\nab",
       "Invalid chunk size"},
      {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       "longer than its size"},
      {"chunked body cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
       "Connection closed inside the chunked"},
      {"head cut", "HTTP/1.1 200 OK\r\nContent-Type: x", "Undefined situation"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LoopbackPeer peer([&](PeerConnection& c, int) {
      c.ReadHttpRequest();
      c.Send(k.reply);
      c.Close();
    });
    TIdHTTP http;
    http.ReadTimeout = 3000;
    TMemoryStream reply;
    const auto start = std::chrono::steady_clock::now();
    try {
      http.Get(peer.Url("/"), reply);
      ADD_FAILURE() << "no exception";
    } catch (const EIdException& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_LT(reply.Capacity(), 1 << 20);
    EXPECT_FALSE(http.Connected());
  }
}

TEST(Http, ErrorRepliesCarryStatusAndBody) {
  // One kept-alive connection carries all three requests.
  LoopbackPeer peer([&](PeerConnection& c, int) {
    c.ReadHttpRequest();
    c.Send(Reply("HTTP/1.1 500 Internal Server Error\r\n", "the server's message"));
    c.ReadHttpRequest();
    c.Send(Reply("HTTP/1.1 abc What\r\n", "odd"));
    c.ReadHttpRequest();
    c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\npart");  // the rest never comes
    c.WaitForClose(5000);
  });
  TIdHTTP http;
  TMemoryStream reply;
  try {
    http.Get(peer.Url("/"), reply);
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 500);
    EXPECT_STREQ(e.what(), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(e.ReplyBody, "the server's message");
  }
  try {
    http.Get(peer.Url("/"), reply);
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, -1);
  }
  // The error body is read with a 2000 ms limit of its own, even though ReadTimeout is 0.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(http.Get(peer.Url("/"), reply), EIdReadTimeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  EXPECT_EQ(http.ReadTimeout, 0);
  EXPECT_EQ(reply.Size(), 0);
}

TEST(Http, RefusedTargets) {
  TIdHTTP http;
  try {
    http.Get("https://127.0.0.1/");
    ADD_FAILURE();
  } catch (const EIdIOHandlerPropInvalid& e) {
    EXPECT_STREQ(e.what(), "IOHandler value is not valid");
  }
  try {
    http.Get("ftp://127.0.0.1/");
    ADD_FAILURE();
  } catch (const EIdUnknownProtocol& e) {
    EXPECT_STREQ(e.what(), "");
  }
  http.ProtocolVersion = pv1_0;
  for (TIdHTTPMethod m : {hmOptions, hmTrace, hmPut, hmDelete}) {
    try {
      http.ExecuteRequest(m, "http://127.0.0.1/", nullptr, nullptr);
      ADD_FAILURE();
    } catch (const EIdException& e) {
      EXPECT_STREQ(e.what(), "This request method is supported in HTTP 1.1");
    }
  }
  // A URL with a host of its own gets its protocol's port, not the port of the last request.
  http.ProtocolVersion = pv1_1;
  http.SetPort(8090);
  EXPECT_THROW(http.Get("http://no-such-host.invalid/"), EIdSocketError);
  EXPECT_EQ(http.CurrentURI().Port, "80");
}

TEST(Http, PortOfTheNextRequest) {
  // The port a URL leads to after a request to `current`: a relative URL stays with the current
  // server (an http server on port 443 included); a URL with a host gets its protocol's port.
  struct Row {
    const char* current;
    const char* url;
    const char* port;
    const char* host;
  };
  const Row rows[] = {
      {"443", "rel", "443", "no-such-host.invalid:443"},
      {"443", "../up/x", "443", "no-such-host.invalid:443"},
      {"80", "rel", "80", "no-such-host.invalid"},
      {"8090", "rel", "8090", "no-such-host.invalid:8090"},
      {"0", "rel", "80", "no-such-host.invalid"},
      {"", "rel", "80", "no-such-host.invalid"},
      {"443", "http://no-such-host.invalid/x", "80", "no-such-host.invalid"},
      {"8090", "http://no-such-host.invalid/x", "80", "no-such-host.invalid"},
      {"443", "http://no-such-host.invalid:443/x", "443", "no-such-host.invalid:443"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.current) + " " + row.url);
    TIdHTTP http;
    http.CurrentURI().Protocol = "http";
    http.CurrentURI().Host = "no-such-host.invalid";
    http.CurrentURI().Path = "/a/";
    http.CurrentURI().Port = row.current;
    EXPECT_THROW(http.Get(row.url), EIdSocketError);
    EXPECT_EQ(http.CurrentURI().Port, row.port);
    EXPECT_EQ(http.Request()->Host, row.host);
  }
}

TEST(Http, RedirectsFollowedOrReported) {
  std::vector<std::string> requests;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    for (;;) {
      const std::string r = c.ReadHttpRequest(3000);
      if (r.empty()) break;
      requests.push_back(r.substr(0, r.find("\r\n")));
      if (r.find("/end ") != std::string::npos) {
        c.Send(Reply("HTTP/1.1 200 OK\r\n", "arrived"));
      } else if (r.rfind("GET /loop", 0) == 0) {
        c.Send(Reply("HTTP/1.1 302 Found\r\nLocation: /loop\r\n", "redirect body"));
      } else {
        c.Send(Reply("HTTP/1.1 301 Moved\r\nLocation: sub/../end\r\n", "moved"));
      }
    }
  });
  TIdHTTP http;
  try {
    http.Get(peer.Url("/dir/start"));
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 301);
    EXPECT_EQ(e.ReplyBody, "moved");
  }
  http.HandleRedirects = true;
  std::vector<int> seen;
  http.OnRedirect = [&](TObject*, std::string& dest, int& num, bool& handled, TIdHTTPMethod&) {
    seen.push_back(num);
    EXPECT_TRUE(handled);
    (void)dest;
  };
  EXPECT_EQ(http.Get(peer.Url("/dir/start")), "arrived");
  EXPECT_EQ(requests.back(), "GET /dir/end HTTP/1.1");
  // A server that redirects forever: fifteen requests, no exception, nothing in the reply.
  requests.clear();
  TMemoryStream reply;
  reply.WriteString("before");
  http.Get(peer.Url("/loop"), reply);
  EXPECT_EQ(requests.size(), 15u);
  EXPECT_EQ(reply.View(), "before");
  EXPECT_EQ(http.Response()->Location, "/loop");
  EXPECT_EQ(http.RedirectCount, 0);
}

TEST(Http, CredentialsStayWithTheirOrigin) {
  std::string atB;
  LoopbackPeer b([&](PeerConnection& c, int) {
    atB = c.ReadHttpRequest();
    c.Send(Reply("HTTP/1.1 200 OK\r\nConnection: close\r\n", "at b"));
    c.WaitForClose();
  });
  std::vector<std::string> atA;
  LoopbackPeer a([&](PeerConnection& c, int) {
    for (int i = 0; i < 2; ++i) {
      atA.push_back(c.ReadHttpRequest());
      if (i == 0) {
        c.Send(Reply("HTTP/1.1 302 Found\r\nLocation: /same\r\n", ""));
      } else {
        c.Send(Reply("HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + b.Url("/other") + "\r\n", ""));
      }
    }
    c.WaitForClose();
  });
  TIdHTTP http;
  http.HandleRedirects = true;
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(a.Port()) + "/first";
  http.Request()->BasicAuthentication = true;
  EXPECT_EQ(http.Get(url), "at b");
  ASSERT_EQ(atA.size(), 2u);
  EXPECT_NE(atA[0].find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);
  EXPECT_NE(atA[1].find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);  // same origin
  EXPECT_EQ(atB.find("Authorization"), std::string::npos) << atB;
}

TEST(Http, BasicAuthenticationRetries) {
  int requests = 0;
  std::vector<std::string> auths;
  LoopbackPeer peer(
      [&](PeerConnection& c, int) {
        for (;;) {
          const std::string r = c.ReadHttpRequest(3000);
          if (r.empty()) break;
          ++requests;
          const std::size_t at = r.find("Authorization: ");
          auths.push_back(at == std::string::npos ? "" : r.substr(at + 15, r.find("\r\n", at) - at - 15));
          c.Send(Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"vor\"\r\n", "denied"));
        }
      },
      3);
  {
    TIdHTTP http;
    EXPECT_THROW(http.Get(peer.Url("/")), EIdHTTPProtocolException);  // no handler: at once
  }
  EXPECT_EQ(requests, 1);
  TIdHTTP http;
  http.HTTPOptions.Include(hoInProcessAuth);
  std::string realm;
  http.OnAuthorization = [&](TObject*, TIdAuthentication* a, bool& handled) {
    realm = static_cast<TIdBasicAuthentication*>(a)->Realm();
    a->Username = "user";
    a->Password = "pw";
    handled = true;
  };
  try {
    http.Get(peer.Url("/"));
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 401);
    EXPECT_EQ(e.ReplyBody, "denied");
  }
  EXPECT_EQ(requests, 1 + 4);
  EXPECT_EQ(realm, "vor");
  EXPECT_EQ(auths[1], "");
  EXPECT_EQ(auths[2], "Basic dXNlcjpwdw==");
  EXPECT_EQ(auths[4], "Basic dXNlcjpwdw==");
}

// A server that closes every connection inside its 401 head sends the client round again on a new
// connection; the attempts still count, so the call ends after AuthRetries of them.
TEST(Http, AuthenticationOverClosedConnectionsIsBounded) {
  int requests = 0;
  LoopbackPeer peer(
      [&](PeerConnection& c, int) {
        if (c.ReadHttpRequest(3000).empty()) return;
        ++requests;
        c.Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"vor\"\r\n");
      },
      6);
  TIdHTTP http;
  http.ReadTimeout = 2000;  // a client that keeps going meets a silent listener, not a hang
  http.OnAuthorization = [&](TObject*, TIdAuthentication* a, bool& handled) {
    a->Username = "user";
    a->Password = "pw";
    handled = true;
  };
  try {
    http.Get(peer.Url("/"));
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 401);
  }
  EXPECT_EQ(requests, 4);
}

// A server may close a kept connection while the next request is on its way. An idempotent request
// that meets the end of its kept connection before any byte of a reply is sent once more on a fresh
// connection; a POST is never repeated.
TEST(Http, RequestsOnAKeptConnectionTheServerClosedAreSentAgain) {
  struct Case {
    TIdHTTPMethod method;
    const char* keyword;
    bool repeated;
  };
  for (const Case& k :
       {Case{hmGet, "GET ", true}, Case{hmHead, "HEAD ", true}, Case{hmPut, "PUT ", true},
        Case{hmDelete, "DELETE ", true}, Case{hmOptions, "OPTIONS ", true}, Case{hmPost, "POST ", false}}) {
    SCOPED_TRACE(k.keyword);
    std::mutex mutex;
    std::vector<std::string> seen;  // the second request as each connection saw it
    const auto record = [&](std::string request) {
      std::lock_guard<std::mutex> g(mutex);
      seen.push_back(std::move(request));
    };
    LoopbackPeer peer(
        [&](PeerConnection& c, int index) {
          if (index == 0) {
            c.ReadHttpRequest();
            c.Send(Reply("HTTP/1.1 200 OK\r\n", "first"));
            record(c.ReadHttpRequest());  // arrives on the kept connection: closed unanswered
            return;
          }
          record(c.ReadHttpRequest());
          c.Send(Reply("HTTP/1.1 200 OK\r\n", k.method == hmHead ? "" : "again"));
          c.WaitForClose();
        },
        k.repeated ? 2 : 1);
    TIdHTTP http;
    http.ReadTimeout = 5000;
    EXPECT_EQ(http.Get(peer.Url("/one")), "first");
    ASSERT_TRUE(http.Connected());
    TMemoryStream source, reply;
    source.WriteString("body");
    if (k.repeated) {
      http.ExecuteRequest(k.method, peer.Url("/two"), &source, &reply);
      EXPECT_EQ(http.StatusCode(), 200);
      EXPECT_EQ(reply.View(), k.method == hmHead ? "" : "again");
    } else {
      EXPECT_THROW(http.ExecuteRequest(k.method, peer.Url("/two"), &source, &reply), EIdException);
      EXPECT_EQ(reply.Size(), 0);
    }
    std::lock_guard<std::mutex> g(mutex);
    ASSERT_EQ(seen.size(), k.repeated ? 2u : 1u);
    EXPECT_EQ(seen[0].rfind(k.keyword, 0), 0u) << seen[0];
    if (k.repeated) {
      EXPECT_EQ(seen[0], seen[1]);  // the same request, body included, on the fresh connection
    }
    http.Disconnect();
  }
}

// A reply that came back in part is not asked for again: the server saw the request.
TEST(Http, APartialReplyOnAKeptConnectionIsNotRepeated) {
  LoopbackPeer peer(
      [&](PeerConnection& c, int) {
        c.ReadHttpRequest();
        c.Send(Reply("HTTP/1.1 200 OK\r\n", "first"));
        c.ReadHttpRequest();
        c.Send("HTTP/1.1 200");
      },
      2);
  TIdHTTP http;
  http.ReadTimeout = 5000;
  EXPECT_EQ(http.Get(peer.Url("/")), "first");
  EXPECT_THROW(http.Get(peer.Url("/")), EIdConnClosedGracefully);
  EXPECT_EQ(peer.Accepted(), 1);
}

// Servers that answer HTTP/1.0 without keep-alive close after each reply. Such a reply is the
// last on its connection, so the next GET opens a fresh one at once. A server that answers
// HTTP/1.1 and closes all the same (without saying so) makes the client find out late: on a busy
// machine the close arrives after the check before the next request, and the GET is sent again.
// Either way every GET of a long sequence gets its reply.
TEST(Http, SequencesOfGetsAgainstAServerThatClosesAfterEachReply) {
  constexpr int kRequests = 150;
  for (const char* status : {"HTTP/1.0 200 OK\r\n", "HTTP/1.1 200 OK\r\n"}) {
    SCOPED_TRACE(status);
    const bool announced = std::string_view(status).starts_with("HTTP/1.0");
    std::atomic<bool> loading{true};
    std::thread load([&] {
      volatile uint64_t x = 0;
      while (loading) x = x + 1;
    });
    std::atomic<int> served{0};
    LoopbackPeer peer(
        [&](PeerConnection& c, int index) {
          if (c.ReadHttpRequest(3000).empty()) return;
          ++served;
          c.Send(Reply(status, "n" + std::to_string(index)));
          // Every third connection lingers a little before it closes, so a client that reuses
          // it sends the next request on it.
          if (index % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        },
        2 * kRequests);
    TIdHTTP http;
    http.ReadTimeout = 5000;
    int failures = 0;
    for (int i = 0; i < kRequests; ++i) {
      try {
        if (http.Get(peer.Url("/")).rfind("n", 0) != 0) ++failures;
        if (announced) {
          EXPECT_FALSE(http.Connected()) << "request " << i;
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << "request " << i << ": " << e.Message();
        ++failures;
      }
    }
    loading = false;
    load.join();
    http.Disconnect();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(served, kRequests);
    // The announced close costs no connection: one per request.
    if (announced) {
      EXPECT_EQ(peer.Accepted(), kRequests);
    }
  }
}

// Channels own the client as a sub-component and store its settings with their own.
TEST(Http, SettingsTravelInTheComponentTextForm) {
  TIdHTTP original;
  original.SetName("Client");
  original.ReadTimeout = 5000;
  original.SetPort(8080);
  original.HTTPOptions.Include(hoKeepOrigProtocol);
  original.HandleRedirects = true;
  original.Request()->UserAgent = "VorIrudore SDK";
  original.ProxyParams()->SetProxyServer("proxy.example");
  original.ProxyParams()->SetProxyPort(3128);
  const std::string text = ComponentToText(original);
  auto loaded = CreateComponentFromText(text);
  auto* copy = loaded->As<TIdHTTP>();
  ASSERT_NE(copy, nullptr) << text;
  EXPECT_EQ(copy->ReadTimeout, 5000);
  EXPECT_EQ(copy->Port(), 8080);
  EXPECT_TRUE(copy->HTTPOptions.Contains(hoKeepOrigProtocol));
  EXPECT_TRUE(copy->HTTPOptions.Contains(hoForceEncodeParams));
  EXPECT_TRUE(copy->HandleRedirects);
  EXPECT_EQ(copy->Request()->UserAgent, "VorIrudore SDK");
  EXPECT_EQ(copy->ProxyParams()->ProxyServer(), "proxy.example");
  EXPECT_EQ(copy->ProxyParams()->ProxyPort(), 3128);
  EXPECT_EQ(TIdHTTP().Port(), 80);
  EXPECT_EQ(ComponentToText(TIdHTTP()).find("Port"), std::string::npos);
}

}  // namespace
}  // namespace vor
