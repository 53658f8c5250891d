/*
 * Splits a URI string into the fields of TIdURI, rebuilds a URI from those fields, and joins a
 * relative path onto a base path. SetURI clears every field first, so a parse carries nothing over
 * from the previous one. Protocol, user information, Host and Port are filled only when the text
 * contains "://". GetFullURI joins the fields without adding separators, so it depends on Path
 * starting with "/" and Params keeping its leading "?" or "=", which SetURI ensures for absolute
 * URIs.
 */
#include "vor/net/uri.h"

#include "vor/net/exceptions.h"
#include "vor/text/ip_address.h"

namespace vor {

void TIdURI::SetURI(std::string_view uri) {
  std::string s(uri);
  for (char& c : s) {
    // Backslashes are turned into slashes so that the splits below only have to look for "/".
    if (c == '\\') c = '/';
  }
  Protocol.clear();
  Username.clear();
  Password.clear();
  Host.clear();
  Port.clear();
  Path.clear();
  Document.clear();
  Params.clear();
  Bookmark.clear();

  std::string rest;
  // Only "://" marks an absolute URI; without it, Protocol and Host stay empty and GetFullURI
  // throws.
  const std::size_t scheme = s.find("://");
  const bool absolute = scheme != std::string::npos;
  if (absolute) {
    Protocol = s.substr(0, scheme);
    const std::string afterScheme = s.substr(scheme + 3);
    const std::size_t slash = afterScheme.find('/');
    std::string authority = afterScheme.substr(0, slash);
    // The slash after the authority is dropped here and put back at the front of Path later.
    rest = slash == std::string::npos ? std::string() : afterScheme.substr(slash + 1);
    // The host cannot contain "@", so the last one ends the user information.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      const std::string userInfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      const std::size_t colon = userInfo.find(':');
      Username = userInfo.substr(0, colon);
      // The password is taken only when there is a username, and it starts after the first colon:
      // "u:p:q@h" gives Username "u" and Password "p:q".
      if (colon != std::string::npos && !Username.empty()) Password = userInfo.substr(colon + 1);
    }
    // An IPv6 address stands in brackets (RFC 3986 3.2.2); Host keeps it without them.
    const std::size_t close = authority.find(']');
    // Brackets count as IPv6 only when a colon comes before "]": "[::1]:8080" gives Host "::1" and
    // Port "8080".
    if (!authority.empty() && authority[0] == '[' && close != std::string::npos && authority.find(':') < close) {
      Host = authority.substr(1, close - 1);
      if (close + 1 < authority.size() && authority[close + 1] == ':') Port = authority.substr(close + 2);
    } else {
      const std::size_t colon = authority.find(':');
      Host = authority.substr(0, colon);
      if (colon != std::string::npos) Port = authority.substr(colon + 1);
    }
  } else {
    rest = s;
  }

  std::size_t query = rest.find('?');
  // Without "?", an "=" starts Params: "a/b=c" gives Document "b" and Params "=c". Params keeps
  // the character that starts it.
  if (query == std::string::npos) query = rest.find('=');
  const std::string beforeQuery = rest.substr(0, query);
  if (query != std::string::npos) Params = rest.substr(query);
  const std::size_t lastSlash = beforeQuery.rfind('/');
  if (lastSlash != std::string::npos) {
    // Path keeps its trailing slash: "d/s/p.html?x=1" gives Path "d/s/", Document "p.html" and
    // Params "?x=1".
    Path = beforeQuery.substr(0, lastSlash + 1);
    Document = beforeQuery.substr(lastSlash + 1);
  } else {
    Document = beforeQuery;
  }
  if (absolute) {
    // A "#" inside Document is treated as a bookmark only in an absolute URI; a relative Document
    // keeps it.
    Path = std::string("/") + Path;
    const std::size_t hash = Document.find('#');
    if (hash != std::string::npos) {
      Bookmark = Document.substr(hash + 1);
      Document.resize(hash);
    }
  }
  // Otherwise the bookmark is taken from Params, so "?q=1#top" gives Params "?q=1" and Bookmark
  // "top".
  if (Bookmark.empty()) {
    const std::size_t hash = Params.find('#');
    if (hash != std::string::npos) {
      Bookmark = Params.substr(hash + 1);
      Params.resize(hash);
    }
  }
}

std::string TIdURI::GetFullURI(bool withUserInfo, bool withBookmark) const {
  if (Protocol.empty()) throw EIdURIException("Protocol field is empty");
  if (Host.empty()) throw EIdURIException("Host field is empty");
  std::string out = Protocol + "://";
  if (withUserInfo && !Username.empty()) {
    out += Username;
    if (!Password.empty()) out += ":" + Password;
    out += "@";
  }
  out += UrlHost(Host);
  if (!Port.empty()) out += ":" + Port;
  // No separators are added here, so Path must already start with "/" for the result to be well
  // formed.
  out += Path + Document + Params;
  if (withBookmark && !Bookmark.empty()) out += "#" + Bookmark;
  return out;
}

// A path that starts with "/" is returned unchanged; otherwise it is joined onto base, repeated
// slashes are collapsed and each ".." segment removes the segment before it.
std::string MergePath(std::string_view base, std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  std::string text(base);
  if (text.empty() || text.back() != '/') text += '/';
  text += path;

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    // ".." as a whole segment after a slash removes the segment before it.
    if (c == '.' && !out.empty() && out.back() == '/' && i + 1 < text.size() && text[i + 1] == '.' &&
        (i + 2 == text.size() || text[i + 2] == '/')) {
      // Tracing "/a/b" with "../c": out is "/a/b/" when ".." is found; the trailing slash is
      // dropped, the string is cut back to "/a/", and the result is "/a/c".
      out.pop_back();
      const std::size_t prev = out.rfind('/');
      out.resize(prev == std::string::npos ? 0 : prev + 1);
      // ".." can never climb above the root; out keeps at least "/".
      if (out.empty()) out.push_back('/');
      i += 1;  // the second dot; the slash after it collapses into the one kept
      continue;
    }
    out += c;
  }
  // A trailing slash is kept only when path ends with one or is empty, as when base "/a" and path
  // "" give "/a/".
  const bool keepSlash = path.empty() || path.back() == '/';
  if (!keepSlash && out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace vor
