// Answers questions about the HTTP client's text handling, one per input line, for the Python
// reading in peer_check.py to compare against.
//
// Input and output lines are fields separated by tabs; inside a field "\\", "\t", "\n" and "\r"
// stand for a backslash, tab, line feed and carriage return. Each input line gets exactly one
// output line. Verbs:
//   url TEXT                         -> the nine URI parts
//   build P U W H O PATH D Q B UI BM -> the built URL, or "ERR" and the message
//   merge BASE PATH                  -> MergePath
//   dfmt UNIXSECONDS                 -> the Internet date of that instant in local time
//   dparse TEXT                      -> seconds since 1970 UTC, or "NONE"
//   hval LINES NAME / hext LINES NAME -> value / all values of a name (LINES: "\n"-joined)
//   hset LINES NAME VALUE WIDTH      -> the lines after setting by name
//   hfold WIDTH LINE                 -> the pieces of a folded line
//   status LINE / clen TEXT / chunk LINE -> status code, Content-Length (-1), chunk size (-1)
//   creset / cadd HOST VALUE / cadd2 HOST VALUE / cget URL SECURE / cdump
//   req PORT METHOD URL KEEPORIG VERSION BODYSIZE PROPS CUSTOM REDIRECTS
//        one call of a client kept between req lines (cookies, connection); "newclient" drops it.
//        PROPS: "\n"-joined name=value for request fields; CUSTOM: "\n"-joined custom lines.
//        -> "OK" status, or "ERR" class and message.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"
#include "vor/net/cookies.h"
#include "vor/net/header_list.h"
#include "vor/net/http.h"
#include "vor/net/http_parse.h"
#include "vor/net/internet_date.h"
#include "vor/net/uri.h"
#include "vor/platform/clock.h"

namespace {

using Fields = std::vector<std::string>;

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Fields Split(const std::string& line, char sep, bool unescape) {
  Fields f;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      f.push_back(unescape ? Unescape(cur) : cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(unescape ? Unescape(cur) : cur);
  return f;
}

void Emit(const Fields& f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) out += '\t';
    out += Escape(f[i]);
  }
  std::cout << out << '\n' << std::flush;
}

vor::TIdHeaderList ListOf(const std::string& joined, int width = 1024) {
  vor::TIdHeaderList list(width);
  if (!joined.empty())
    for (std::string& line : Split(joined, '\n', false)) list.Add(line);
  return list;
}

double LocalOffsetDays() {
  return vor::platform::LocalUtcOffsetMinutes() / 1440.0;
}

// The local date-time of an instant given in seconds since 1970 UTC.
vor::TDateTime LocalDate(const std::string& unixSeconds) {
  return vor::TDateTime(std::atof(unixSeconds.c_str()) / 86400.0 + 25569.0 + LocalOffsetDays());
}

std::unique_ptr<vor::TIdCookieManager> g_cookies;
std::unique_ptr<vor::TIdHTTP> g_client;

void SetField(vor::TIdHTTPRequest& r, const std::string& name, const std::string& v) {
  if (name == "connection")
    r.Connection = v;
  else if (name == "content_version")
    r.ContentVersion = v;
  else if (name == "content_encoding")
    r.ContentEncoding = v;
  else if (name == "content_language")
    r.ContentLanguage = v;
  else if (name == "content_type")
    r.ContentType = v;
  else if (name == "cache_control")
    r.CacheControl = v;
  else if (name == "pragma")
    r.Pragma = v;
  else if (name == "proxy_connection")
    r.ProxyConnection = v;
  else if (name == "accept")
    r.Accept = v;
  else if (name == "accept_charset")
    r.AcceptCharSet = v;
  else if (name == "accept_encoding")
    r.AcceptEncoding = v;
  else if (name == "accept_language")
    r.AcceptLanguage = v;
  else if (name == "from")
    r.From = v;
  else if (name == "referer")
    r.Referer = v;
  else if (name == "user_agent")
    r.UserAgent = v;
  else if (name == "username")
    r.Username = v;
  else if (name == "password")
    r.Password = v;
  else if (name == "basic")
    r.BasicAuthentication = v == "1";
  else if (name == "range_start")
    r.ContentRangeStart = std::atoll(v.c_str());
  else if (name == "range_end")
    r.ContentRangeEnd = std::atoll(v.c_str());
  else if (name == "date")
    r.Date = LocalDate(v);
  else if (name == "expires")
    r.Expires = LocalDate(v);
  else if (name == "last_modified")
    r.LastModified = LocalDate(v);
  else
    throw vor::Exception("unknown field " + name);
}

vor::TIdHTTPMethod MethodOf(const std::string& m) {
  if (m == "HEAD") return vor::hmHead;
  if (m == "GET") return vor::hmGet;
  if (m == "POST") return vor::hmPost;
  if (m == "OPTIONS") return vor::hmOptions;
  if (m == "TRACE") return vor::hmTrace;
  if (m == "PUT") return vor::hmPut;
  if (m == "DELETE") return vor::hmDelete;
  throw vor::Exception("unknown method " + m);
}

Fields Answer(const Fields& f) {
  const std::string& verb = f.at(0);
  if (verb == "url") {
    vor::TIdURI u(f.at(1));
    return {u.Protocol, u.Username, u.Password, u.Host, u.Port, u.Path, u.Document, u.Params, u.Bookmark};
  }
  if (verb == "build") {
    vor::TIdURI u;
    u.Protocol = f.at(1);
    u.Username = f.at(2);
    u.Password = f.at(3);
    u.Host = f.at(4);
    u.Port = f.at(5);
    u.Path = f.at(6);
    u.Document = f.at(7);
    u.Params = f.at(8);
    u.Bookmark = f.at(9);
    try {
      return {u.GetFullURI(f.at(10) == "1", f.at(11) == "1")};
    } catch (const vor::Exception& e) {
      return {"ERR", e.what()};
    }
  }
  if (verb == "merge") return {vor::MergePath(f.at(1), f.at(2))};
  if (verb == "dfmt") {
    return {vor::DateTimeToInternetStr(LocalDate(f.at(1)))};
  }
  if (verb == "dparse") {
    vor::TDateTime t;
    if (!vor::TryInternetStrToDateTime(f.at(1), t)) return {"NONE"};
    const double unix = (t.Value - 25569.0 - LocalOffsetDays()) * 86400.0;
    return {std::to_string(static_cast<long long>(std::llround(unix)))};
  }
  if (verb == "hval") return {ListOf(f.at(1)).Values(f.at(2))};
  if (verb == "hext") return ListOf(f.at(1)).Extract(f.at(2));
  if (verb == "hset") {
    vor::TIdHeaderList l = ListOf(f.at(1), std::atoi(f.at(4).c_str()));
    l.SetValue(f.at(2), f.at(3));
    return l.Lines();
  }
  if (verb == "hfold") return vor::TIdHeaderList(std::atoi(f.at(1).c_str())).FoldLine(f.at(2));
  if (verb == "status") return {std::to_string(vor::ParseStatusCode(f.at(1)))};
  if (verb == "clen") {
    const auto v = vor::ParseContentLength(f.at(1));
    return {std::to_string(v ? *v : -1)};
  }
  if (verb == "chunk") {
    const auto v = vor::ParseChunkSize(f.at(1));
    return {std::to_string(v ? *v : -1)};
  }
  if (verb == "creset") {
    g_cookies = std::make_unique<vor::TIdCookieManager>();
    return {"OK"};
  }
  if (verb == "cadd" || verb == "cadd2") {
    if (verb == "cadd")
      g_cookies->AddCookie(f.at(2), f.at(1));
    else
      g_cookies->AddCookie2(f.at(2), f.at(1));
    return {"OK"};
  }
  if (verb == "cget") return {g_cookies->CookieHeaderFor(vor::TIdURI(f.at(1)), f.at(2) == "1")};
  if (verb == "cdump") {
    Fields out;
    vor::TIdCookies* all = g_cookies->CookieCollection();
    for (int i = 0; i < all->Count(); ++i) {
      auto* c = static_cast<vor::TIdCookieRFC2109*>(all->Items(i));
      out.push_back(c->CookieName + "|" + c->Value + "|" + c->Path + "|" + c->Domain + "|" + c->Expires + "|" +
                    (c->Secure ? "1" : "0") + "|" + std::to_string(c->MaxAge));
    }
    return out;
  }
  if (verb == "newclient") {
    g_client.reset();
    return {"OK"};
  }
  if (verb == "req") {
    if (!g_client) g_client = std::make_unique<vor::TIdHTTP>();
    vor::TIdHTTP& http = *g_client;
    http.ReadTimeout = 5000;
    const vor::TIdHTTPMethod method = MethodOf(f.at(2));
    if (f.at(4) == "1")
      http.HTTPOptions.Include(vor::hoKeepOrigProtocol);
    else
      http.HTTPOptions.Exclude(vor::hoKeepOrigProtocol);
    http.ProtocolVersion = f.at(5) == "1.0" ? vor::pv1_0 : vor::pv1_1;
    http.HandleRedirects = f.at(9) == "1";
    vor::TIdHTTPRequest& r = *http.Request();
    if (!f.at(7).empty())
      for (const std::string& kv : Split(f.at(7), '\n', false)) {
        const auto eq = kv.find('=');
        SetField(r, kv.substr(0, eq), kv.substr(eq + 1));
      }
    r.CustomHeaders()->Clear();
    if (!f.at(8).empty())
      for (std::string& line : Split(f.at(8), '\n', false)) r.CustomHeaders()->Add(line);
    vor::TMemoryStream body, reply;
    body.LoadFromString(std::string(static_cast<std::size_t>(std::atoll(f.at(6).c_str())), 'b'));
    try {
      if (method == vor::hmPost)
        http.Post(f.at(3), body, reply);
      else
        http.ExecuteRequest(method, f.at(3), method == vor::hmPut ? &body : nullptr, &reply);
      return {"OK", std::to_string(http.StatusCode())};
    } catch (const vor::Exception& e) {
      return {"ERR", std::string(e.ClassType()->ClassName()), e.what()};
    }
  }
  return {"?", verb};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      Emit(Answer(Split(line, '\t', true)));
    } catch (const std::exception& e) {
      Emit({"EXC", e.what()});
    }
  }
  return 0;
}
