/*
 * Exercises the cookie manager end to end. It covers attribute parsing, the domain rules for
 * storing and sending as tables of cases, path order, secure and empty values, replacement by
 * name, expiry, the OnNewCookie veto, and use from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "vor/core/datetime.h"
#include "vor/net/cookies.h"
#include "vor/net/internet_date.h"
#include "vor/net/uri.h"

namespace vor {
namespace {

std::string HeaderFor(TIdCookieManager& m, const std::string& url, bool secure = false) {
  return m.CookieHeaderFor(TIdURI(url), secure);
}

TEST(Cookies, ParsesAttributes) {
  TIdCookieRFC2965 c;
  // Mixed spacing, quotes and letter case check trimming, quote stripping and case-blind attribute
  // names; "bad" must drop out of the port list.
  c.SetCookie(
      "sid = abc ; Path=\"/app/\"; DOMAIN=.b.c; secure; Max-Age=60; Version=\"1\"; Comment=hi; "
      "CommentURL=\"http://x/\"; Discard; Port=\"80,8080,bad\"");
  EXPECT_EQ(c.CookieName, "sid");
  EXPECT_EQ(c.Value, "abc");
  EXPECT_EQ(c.Path, "/app/");
  EXPECT_EQ(c.Domain, ".b.c");
  EXPECT_TRUE(c.Secure);
  EXPECT_EQ(c.MaxAge, 60);
  EXPECT_EQ(c.Version, "1");
  EXPECT_EQ(c.Comment, "hi");
  EXPECT_EQ(c.CommentURL, "http://x/");
  EXPECT_TRUE(c.Discard);
  EXPECT_EQ(c.PortList, (std::vector<int>{80, 8080}));
  // The max-age gives an expiry about a minute from now.
  const double secondsAhead = (c.ExpiresDate().Value - Now().Value) * 86400.0;
  EXPECT_NEAR(secondsAhead, 60.0, 2.0);

  TIdCookieRFC2965 plain;
  plain.SetCookie("n=v");
  // Without Port the list defaults to 80, and without max-age or expires nothing is derived.
  EXPECT_EQ(plain.PortList, std::vector<int>{80});
  EXPECT_EQ(plain.MaxAge, -1);
  EXPECT_EQ(plain.Expires, "");
}

TEST(Cookies, StoresOnlyForTheSettingHostsDomain) {
  const struct {
    const char* domain;
    const char* host;
    bool stored;
  } cases[] = {
      {"", "h", true},
      {".b.c", "a.b.c", true},
      {".b.c", "b.c", false},
      {"b.c", "b.c", true},
      {"b.c", "a.b.c", false},
      {".c", "b.c", false},  // a top-level domain
      {"10.0.0.1", "10.0.0.1", true},
      {".0.0.1", "10.0.0.1", false},
      {".evil.example", "a.b.c", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.domain) + " from " + k.host);
    TIdCookieManager m;
    // An empty domain in the table means no domain attribute at all, so the cookie takes the host.
    m.AddCookie(std::string("n=v") + (*k.domain ? std::string("; domain=") + k.domain : std::string()), k.host);
    EXPECT_EQ(m.CookieCollection()->Count(), k.stored ? 1 : 0);
  }
}

// A stored domain goes to that host and its subdomains only, whatever the letter case.
TEST(Cookies, SendsOnlyWhereTheDomainMatches) {
  TIdCookieManager m;
  m.AddCookie("n=v; domain=.b.c", "a.b.c");
  // This cookie is stored under "b.c" with no dot, yet still reaches a.b.c because matching
  // ignores a leading dot anyway.
  m.AddCookie("host=only", "b.c");
  const struct {
    const char* url;
    const char* header;
  } cases[] = {
      {"http://b.c/", "host=only; n=v"},     {"http://a.b.c/", "host=only; n=v"},
      {"http://X.A.B.C/", "host=only; n=v"}, {"http://xb.c/", ""},
      {"http://b.c.evil.example/", ""},      {"http://c/", ""},
  };
  // Cookies of equal paths come in no fixed order: compare them sorted.
  const auto sorted = [](const std::string& header) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < header.size();) {
      const std::size_t end = header.find("; ", start);
      parts.push_back(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
      start = end == std::string::npos ? header.size() : end + 2;
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
  };
  // xb.c fails the dot check before the suffix, b.c.evil.example has a different ending, and c is
  // shorter than either domain.
  for (const auto& k : cases) EXPECT_EQ(sorted(HeaderFor(m, k.url)), k.header) << k.url;
}

TEST(Cookies, PathsOrderValuesSecurityAndReplacement) {
  TIdCookieManager m;
  m.AddCookie("root=1; path=/", "h");
  m.AddCookie("deep=2; path=/a/", "h");
  m.AddCookie("empty=; path=/", "h");
  m.AddCookie("sec=3; secure", "h");
  m.AddCookie("file=4; path=/a/x", "h");
  // /a/x matches the paths /a/x, /a/ and /, sent longest first; empty= is never sent, and sec=
  // only on a secure connection.
  EXPECT_EQ(HeaderFor(m, "http://h/a/x"), "file=4; deep=2; root=1");
  EXPECT_EQ(HeaderFor(m, "http://h/b/"), "root=1");
  EXPECT_EQ(HeaderFor(m, "http://h/b/", true), "root=1; sec=3");
  m.AddCookie("root=changed; path=/", "h");
  // Re-adding root in the same domain updates the stored cookie rather than adding a sixth.
  EXPECT_EQ(m.CookieCollection()->Count(), 5);
  EXPECT_EQ(HeaderFor(m, "http://h/"), "root=changed");
}

TEST(Cookies, ExpiredCookiesGoBeforeTheNextRequest) {
  TIdCookieManager m;
  m.AddCookie("old=1; expires=Sun, 06 Nov 1994 08:49:37 GMT", "h");
  // max-age=0 gets an expiry one second back, so the next header composition frees it.
  m.AddCookie("gone=1; max-age=0", "h");
  m.AddCookie("fresh=1; expires=" + DateTimeToInternetStr(TDateTime(Now().Value + 1.0)), "h");
  EXPECT_EQ(m.CookieCollection()->Count(), 3);
  EXPECT_EQ(HeaderFor(m, "http://h/"), "fresh=1");
  EXPECT_EQ(m.CookieCollection()->Count(), 1);
}

TEST(Cookies, OnNewCookieMayRefuse) {
  TIdCookieManager m;
  std::vector<std::string> seen;
  m.OnNewCookie = [&](TObject*, TIdCookieRFC2109* c, bool& accept) {
    seen.push_back(c->CookieName);
    accept = c->CookieName != "no";
  };
  m.AddCookie("yes=1", "h");
  m.AddCookie("no=1", "h");
  // AddCookie2 creates a version-2 cookie, which the handler receives through its version-1 base.
  m.AddCookie2("v2=1; Port=\"81\"", "h");
  EXPECT_EQ(seen, (std::vector<std::string>{"yes", "no", "v2"}));
  EXPECT_EQ(HeaderFor(m, "http://h/"), "yes=1; v2=1");
  ASSERT_EQ(m.CookieCollection()->Count(), 2);
  // The refused cookie never reaches the collection, so the version-2 cookie is the second item.
  EXPECT_TRUE(m.CookieCollection()->Items(1)->Is<TIdCookieRFC2965>());
}

// Several threads store and compose at once; the lock keeps the index consistent.
TEST(Cookies, OneStoreServesSeveralThreads) {
  TIdCookieManager m;
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Every thread re-sets the same 20 names with max-age 0, 1 or 2, so stores, replacements
        // and expiry removals overlap with header reads.
        m.AddCookie("c" + std::to_string(i % 20) + "=" + std::to_string(t) + "; max-age=" + std::to_string(i % 3), "h");
        const std::string header = HeaderFor(m, "http://h/");
        if (header.find("==") != std::string::npos) bad = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad);
  // Replacement keeps one cookie per name, so at most 20 can remain.
  EXPECT_LE(m.CookieCollection()->Count(), 20);
}

}  // namespace
}  // namespace vor
