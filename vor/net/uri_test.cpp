/*
 * Checks TIdURI and MergePath against tables of inputs and expected results. ParsesIntoParts
 * splits URLs into all nine parts, including relative references, backslash separators, odd user
 * info and bracketed IPv6 hosts. BuildsBack joins the parts again and checks the two exceptions
 * raised when the protocol or the host is missing.
 */
#include <gtest/gtest.h>

#include "vor/net/exceptions.h"
#include "vor/net/uri.h"

namespace vor {
namespace {

TEST(URI, ParsesIntoParts) {
  // One row per URL: the text to parse and the nine parts expected, in the order of TIdURI's
  // fields; an empty string means the part stays empty.
  struct Case {
    const char* url;
    const char* protocol;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* document;
    const char* params;
    const char* bookmark;
  };
  // With two "@" the user info is cut at the last one, so "u:p@ss@h" gives password "p@ss";
  // ":pw@h" leaves both name and password empty; "page=3" has no "?" yet splits at "=" into
  // document and params; an unclosed "[" gives host "[" and the rest after the first colon as
  // port.
  const Case cases[] = {
      {"http://us:pw@h:8090/a/b/c.bin?x=1#f", "http", "us", "pw", "h", "8090", "/a/b/", "c.bin", "?x=1", "f"},
      {"http://h/dir/", "http", "", "", "h", "", "/dir/", "", "", ""},
      {"http://h", "http", "", "", "h", "", "/", "", "", ""},
      {"https://h:443/doc#top", "https", "", "", "h", "443", "/", "doc", "", "top"},
      {"http://u@h/", "http", "u", "", "h", "", "/", "", "", ""},
      {"http://:pw@h/", "http", "", "", "h", "", "/", "", "", ""},
      {"http://u:p@ss@h/", "http", "u", "p@ss", "h", "", "/", "", "", ""},
      {"http:\\\\h\\a\\b.txt", "http", "", "", "h", "", "/a/", "b.txt", "", ""},
      {"/rel/path/doc.x?q=/a", "", "", "", "", "", "/rel/path/", "doc.x", "?q=/a", ""},
      {"doc.x?a=1#frag", "", "", "", "", "", "", "doc.x", "?a=1", "frag"},
      {"page=3", "", "", "", "", "", "", "page", "=3", ""},
      {"http://[::1]:8080/path", "http", "", "", "::1", "8080", "/", "path", "", ""},
      {"http://[::1]/a/", "http", "", "", "::1", "", "/a/", "", "", ""},
      {"tcp://[::1]:8090", "tcp", "", "", "::1", "8090", "/", "", "", ""},
      {"tcp://[2001:db8::7]", "tcp", "", "", "2001:db8::7", "", "/", "", "", ""},
      {"http://u:p@[fe80::1]:81/x?q=[1]", "http", "u", "p", "fe80::1", "81", "/", "x", "?q=[1]", ""},
      // Not an IPv6 address in brackets: split at the first colon as before.
      {"http://[h]:81/", "http", "", "", "[h]", "81", "/", "", "", ""},
      {"http://[::1:81/", "http", "", "", "[", ":1:81", "/", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TIdURI u(c.url);
    EXPECT_EQ(u.Protocol, c.protocol);
    EXPECT_EQ(u.Username, c.user);
    EXPECT_EQ(u.Password, c.password);
    EXPECT_EQ(u.Host, c.host);
    EXPECT_EQ(u.Port, c.port);
    EXPECT_EQ(u.Path, c.path);
    EXPECT_EQ(u.Document, c.document);
    EXPECT_EQ(u.Params, c.params);
    EXPECT_EQ(u.Bookmark, c.bookmark);
  }
}

TEST(URI, BuildsBack) {
  const TIdURI u("http://us:pw@h:8090/a/b/c.bin?x=1#f");
  EXPECT_EQ(u.URI(), "http://us:pw@h:8090/a/b/c.bin?x=1#f");
  EXPECT_EQ(u.GetFullURI(false, false), "http://h:8090/a/b/c.bin?x=1");
  EXPECT_EQ(TIdURI("http://[::1]:8080/path?a#b").URI(), "http://[::1]:8080/path?a#b");
  // A URL with no path comes back with "/", the Path it parsed into, and the host with a colon
  // regains its brackets.
  EXPECT_EQ(TIdURI("tcp://[2001:db8::7]").URI(), "tcp://[2001:db8::7]/");
  // "/x" has no "://", so Protocol and Host stay empty; the protocol is checked first, so the host
  // message appears only after Protocol is set.
  TIdURI noProtocol("/x");
  try {
    noProtocol.URI();
    ADD_FAILURE();
  } catch (const EIdURIException& e) {
    EXPECT_STREQ(e.what(), "Protocol field is empty");
  }
  noProtocol.Protocol = "http";
  try {
    noProtocol.URI();
    ADD_FAILURE();
  } catch (const EIdURIException& e) {
    EXPECT_STREQ(e.what(), "Host field is empty");
  }
}

// An empty path keeps the base, "/a//b/" loses its doubled slash while "./c" stays as written,
// ".." past the root stops at "/", and a lone ".." yields "/a" without a trailing slash.
TEST(URI, MergePath) {
  const struct {
    const char* base;
    const char* path;
    const char* merged;
  } cases[] = {
      {"/a/b/", "../c", "/a/c"},  {"/a/b", "/x", "/x"},          {"/a/b/", "", "/a/b/"},
      {"/a/b/", "c/", "/a/b/c/"}, {"/a//b/", "./c", "/a/b/./c"}, {"/a/", "../../c", "/c"},
      {"", "x/y/", "/x/y/"},      {"/a/b/", "..", "/a"},         {"/a/b/", "c..d", "/a/b/c..d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MergePath(c.base, c.path), c.merged) << c.base << " + " << c.path;
  }
}

}  // namespace
}  // namespace vor
