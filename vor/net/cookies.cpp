/*
 * Parses Set-Cookie values into three cookie generations. Each layer claims its own attributes in
 * LoadAttribute and passes the rest to its base, then fixes derived fields in FinishLoading. The
 * manager checks the setting host's right to the domain, lets OnNewCookie veto, and hands the
 * cookie to TIdCookies, which files it in a domain-then-name index under the write lock. Composing
 * a header first frees expired cookies, then collects matches under the read lock and orders them
 * by path in reverse.
 */
#include "vor/net/cookies.h"

#include <algorithm>
#include <cmath>

#include "vor/core/datetime.h"
#include "vor/core/strings.h"
#include "vor/net/internet_date.h"
#include "vor/net/stack.h"
#include "vor/net/uri.h"

namespace vor {

namespace {

// Longest life a max-age may give a cookie (about a hundred years), so that the expiry stays a
// representable date.
constexpr int64_t kMaxAgeLimit = int64_t{100} * 366 * 86400;

// Strips at most one quote at each end, independently, so an unbalanced "x becomes x.
std::string StripQuotes(std::string s) {
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  if (!s.empty() && s.back() == '"') s.pop_back();
  return s;
}

}  // namespace

bool CookieDomainAcceptable(std::string_view domain, std::string_view host) {
  // An IP host accepts only a domain equal to its own text, so a dotted suffix of the address such
  // as .0.0.1 is refused.
  if (TIdStack::IsIP(std::string(host))) return domain == host;
  if (!host.empty() && host[0] == '.') return false;
  if (domain.empty()) return false;
  if (domain[0] != '.') return domain == host;
  // ".b.c" from a.b.c; a domain with no dot after its first (".com") would reach every host under
  // a top-level domain and is refused.
  if (domain.find('.', 1) == std::string_view::npos) return false;
  // The host's text from its first dot must equal the domain exactly, with case counted. a.b.c
  // yields ".b.c" and is accepted, while b.c yields ".c" and cannot set ".b.c".
  const std::size_t dot = host.find('.');
  return dot != std::string_view::npos && host.substr(dot) == domain;
}

bool CookieDomainMatches(std::string_view domain, std::string_view host) {
  // Dropping the leading dot makes ".b.c" and "b.c" match the same hosts. The dot check before the
  // suffix stops b.c matching xb.c, where that character is 'x'.
  if (!domain.empty() && domain[0] == '.') domain.remove_prefix(1);
  if (domain.empty() || host.size() < domain.size()) return false;
  if (SameText(host, domain)) return true;
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         SameText(host.substr(host.size() - domain.size()), domain);
}

// ---------------------------------------------------------------------------------------------
// Cookie items

TIdNetscapeCookie::TIdNetscapeCookie(TCollection* collection) : TCollectionItem(collection) {}

TIdNetscapeCookie::~TIdNetscapeCookie() {
  // A cookie destroyed while in a TIdCookies collection takes itself out of the domain index
  // first, so the index keeps no pointer to it.
  if (auto* cookies = Collection() ? Collection()->As<TIdCookies>() : nullptr) cookies->RemoveFromIndexOf(this);
}

void TIdNetscapeCookie::SetCookie(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = text.find(';', start);
    // Splits at every ';' and trims each piece; at least one piece is always pushed, so parts[0]
    // exists even for empty text.
    parts.push_back(Trim(text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start)));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  const std::string& first = parts[0];
  const std::size_t eq = first.find('=');
  CookieName = Trim(std::string_view(first).substr(0, eq));
  // Without '=' the whole first piece becomes the name and the value stays empty.
  Value = eq == std::string::npos ? std::string() : Trim(std::string_view(first).substr(eq + 1));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) continue;
    const std::size_t peq = part.find('=');
    const std::string rawName = Trim(std::string_view(part).substr(0, peq));
    const std::string value = peq == std::string::npos ? std::string() : Trim(std::string_view(part).substr(peq + 1));
    // Attribute names are compared upper-cased, so Path, PATH and path are the same; pieces left
    // empty by ";;" are skipped.
    LoadAttribute(UpperCase(rawName), rawName, value);
  }
  // Runs after every attribute is applied, so derived fields use the final values whatever order
  // the attributes came in.
  FinishLoading();
}

void TIdNetscapeCookie::LoadAttribute(const std::string& upperName, const std::string&, const std::string& value) {
  if (upperName == "PATH") {
    Path = StripQuotes(value);
  } else if (upperName == "EXPIRES") {
    Expires = value;
  } else if (upperName == "DOMAIN") {
    Domain = value;
  } else if (upperName == "SECURE") {
    Secure = true;
  }
}

std::string TIdNetscapeCookie::ServerCookie() const {
  std::string out = CookieText();
  if (!Path.empty()) out += "; path=" + Path;
  if (!Expires.empty()) out += "; expires=" + Expires;
  if (!Domain.empty()) out += "; domain=" + Domain;
  if (Secure) out += "; secure";
  return out;
}

TDateTime TIdNetscapeCookie::ExpiresDate() const {
  // An empty expiry gives 0, which RemoveExpired treats as never expiring.
  return Expires.empty() ? TDateTime(0.0) : GMTToLocalDateTime(Expires);
}

void TIdNetscapeCookie::Assign(const TPersistent* source) {
  if (const auto* src = source ? source->As<TIdNetscapeCookie>() : nullptr) {
    CookieName = src->CookieName;
    Value = src->Value;
    Path = src->Path;
    Domain = src->Domain;
    Expires = src->Expires;
    Secure = src->Secure;
    return;
  }
  TCollectionItem::Assign(source);
}

TIdCookieRFC2109::TIdCookieRFC2109(TCollection* collection) : TIdNetscapeCookie(collection) {}

void TIdCookieRFC2109::LoadAttribute(const std::string& upperName, const std::string& rawName,
                                     const std::string& value) {
  if (upperName == "MAX-AGE") {
    int64_t age = 0;
    if (TryStrToInt64(value, age)) {
      // Negative ages clamp to -1 (none) and large ones to kMaxAgeLimit; text that fails to parse
      // changes neither MaxAge nor maxAgeGiven_.
      MaxAge = std::clamp<int64_t>(age, -1, kMaxAgeLimit);
      maxAgeGiven_ = true;
    }
  } else if (upperName == "VERSION") {
    Version = StripQuotes(value);
  } else if (upperName == "COMMENT") {
    Comment = value;
  } else {
    TIdNetscapeCookie::LoadAttribute(upperName, rawName, value);
  }
}

void TIdCookieRFC2109::FinishLoading() {
  TIdNetscapeCookie::FinishLoading();
  const TDateTime now = Now();
  if (Expires.empty()) {
    // An expires attribute takes precedence, and max-age fills Expires only when none was sent;
    // e.g. Max-Age=60 gives now plus 60/86400 days.
    if (maxAgeGiven_ && MaxAge >= 0) {
      // A max-age of 0 has expired already: its date lies a second back, so that the text's
      // whole seconds cannot put it after the next request's clock.
      const double seconds = MaxAge == 0 ? -1.0 : static_cast<double>(MaxAge);
      Expires = DateTimeToInternetStr(TDateTime(now.Value + seconds / 86400.0));
    }
  } else {
    TDateTime when(0.0);
    if (TryInternetStrToDateTime(Expires, when)) {
      // MaxAge is recomputed from the date: 90 seconds ahead gives 90, a past date gives 0, and
      // anything further is capped at kMaxAgeLimit. An unreadable date leaves MaxAge as it was.
      const double seconds = std::round((when.Value - now.Value) * 86400.0);
      MaxAge = seconds < 0 ? 0 : static_cast<int64_t>(std::min(seconds, static_cast<double>(kMaxAgeLimit)));
    }
  }
}

std::string TIdCookieRFC2109::ServerCookie() const {
  std::string out = TIdNetscapeCookie::ServerCookie();
  // -1 means no max-age was given or derived, so the attribute is left out.
  if (MaxAge >= 0) out += "; max-age=" + IntToStr(MaxAge);
  if (!Comment.empty()) out += "; comment=" + Comment;
  if (!Version.empty()) out += "; version=" + Version;
  return out;
}

void TIdCookieRFC2109::Assign(const TPersistent* source) {
  TIdNetscapeCookie::Assign(source);
  if (const auto* src = source ? source->As<TIdCookieRFC2109>() : nullptr) {
    MaxAge = src->MaxAge;
    Version = src->Version;
    Comment = src->Comment;
  }
}

TIdCookieRFC2965::TIdCookieRFC2965(TCollection* collection) : TIdCookieRFC2109(collection) {}

void TIdCookieRFC2965::LoadAttribute(const std::string& upperName, const std::string& rawName,
                                     const std::string& value) {
  if (upperName == "COMMENTURL") {
    CommentURL = StripQuotes(value);
  } else if (upperName == "DISCARD") {
    Discard = true;
  } else if (upperName == "PORT") {
    // Each PORT attribute replaces the list. Entries that fail to parse or lie outside 1..65535
    // are dropped, so "80,8080,bad" gives 80 and 8080.
    PortList.clear();
    const std::string list = StripQuotes(value);
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t comma = list.find(',', start);
      int64_t port = 0;
      if (TryStrToInt64(
              std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos : comma - start),
              port) &&
          port > 0 && port <= 65535) {
        PortList.push_back(static_cast<int>(port));
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    TIdCookieRFC2109::LoadAttribute(upperName, rawName, value);
  }
}

void TIdCookieRFC2965::FinishLoading() {
  TIdCookieRFC2109::FinishLoading();
  // With no usable port the list defaults to 80.
  if (PortList.empty()) PortList.push_back(80);
}

void TIdCookieRFC2965::Assign(const TPersistent* source) {
  TIdCookieRFC2109::Assign(source);
  if (const auto* src = source ? source->As<TIdCookieRFC2965>() : nullptr) {
    CommentURL = src->CommentURL;
    Discard = src->Discard;
    PortList = src->PortList;
  }
}

// ---------------------------------------------------------------------------------------------
// The collection and its domain index

TIdCookies::TIdCookies(TPersistent* owner) : TOwnedCollection(owner, &TIdCookieRFC2109::StaticClass()) {}

TIdCookies::~TIdCookies() {
  // Clearing under the write lock means each cookie destructor's RemoveFromIndexOf sees this
  // thread as the writer and does not lock again.
  BeginWrite();
  Clear();
  EndWrite();
}

void TIdCookies::BeginWrite() {
  lock_.BeginWrite();
  // Records the writer so RemoveFromIndexOf, reached from a cookie destructor while this thread
  // holds the lock, knows not to take it again.
  writer_ = platform::CurrentThreadId();
}

void TIdCookies::EndWrite() {
  writer_ = 0;
  lock_.EndWrite();
}

void TIdCookies::RemoveFromIndexOf(TIdNetscapeCookie* cookie) {
  const bool locked = writer_ == platform::CurrentThreadId();
  if (!locked) BeginWrite();
  for (int d = 0; d < domains_.Count(); ++d) {
    TIdDomainCookies* list = domains_.Objects(d);
    // Every domain list is scanned backwards, so a deletion doesn't skip the following entry.
    for (int i = list->Count() - 1; i >= 0; --i) {
      if (list->Objects(i) == cookie) list->Delete(i);
    }
  }
  cookie->SetCollection(nullptr);
  if (!locked) EndWrite();
}

void TIdCookies::AddCookie(TIdNetscapeCookie* cookie) {
  // The unique_ptr frees the cookie if SetCollection throws; after that it is released and no
  // later throw here frees it.
  std::unique_ptr<TIdNetscapeCookie> owned(cookie);
  BeginWrite();
  try {
    cookie->SetCollection(this);
    owned.release();
    // Domains are looked up by exact text, so ".b.c" and "b.c" get separate lists. domainLists_
    // owns each list and domains_ holds a raw pointer to it.
    int d = domains_.IndexOf(cookie->Domain);
    if (d < 0) {
      domainLists_.push_back(std::make_unique<TIdDomainCookies>());
      domains_.AddObject(cookie->Domain, domainLists_.back().get());
      d = domains_.Count() - 1;
    }
    TIdDomainCookies* list = domains_.Objects(d);
    const int existing = list->IndexOf(cookie->CookieName);
    if (existing >= 0) {
      // The stored cookie takes the new values. Deleting the newcomer runs RemoveFromIndexOf,
      // which finds nothing because the newcomer was never listed, and the writer check stops it
      // from relocking.
      list->Objects(existing)->Assign(cookie);
      delete cookie;
    } else {
      list->AddObject(cookie->CookieName, cookie);
    }
  } catch (...) {
    EndWrite();
    throw;
  }
  EndWrite();
}

void TIdCookies::RemoveExpired(TDateTime now) {
  BeginWrite();
  try {
    for (int i = Count() - 1; i >= 0; --i) {
      auto* cookie = ItemAs<TIdNetscapeCookie>(i);
      if (cookie->Expires.empty()) continue;
      const TDateTime when = cookie->ExpiresDate();
      // A date that reads as 0 is kept; only a real date before `now` frees the cookie.
      if (when.Value != 0.0 && when.Value < now.Value) delete cookie;
    }
  } catch (...) {
    EndWrite();
    throw;
  }
  EndWrite();
}

// The caller must pass the same access value to UnlockCookieListByDomain. Write access goes
// through BeginWrite so that cookies deleted meanwhile don't relock.
const TIdCookieList<TIdDomainCookies>& TIdCookies::LockCookieListByDomain(TIdCookieAccess access) {
  if (access == caRead) {
    lock_.BeginRead();
  } else {
    BeginWrite();
  }
  return domains_;
}

void TIdCookies::UnlockCookieListByDomain(TIdCookieAccess access) {
  if (access == caRead) {
    lock_.EndRead();
  } else {
    EndWrite();
  }
}

// ---------------------------------------------------------------------------------------------
// The manager

TIdCookieManager::TIdCookieManager(TComponent* owner) : TIdBaseComponent(owner), cookies_(this) {}

TIdCookieManager::~TIdCookieManager() {
  // Runs before cookies_ is destroyed, so the handler still sees the stored cookies.
  if (OnDestroy) OnDestroy(this, &cookies_);
}

void TIdCookieManager::Loaded() {
  TIdBaseComponent::Loaded();
  if (OnCreate) OnCreate(this, &cookies_);
}

void TIdCookieManager::Store(TIdCookieRFC2109* cookie, std::string_view host) {
  // Each early return frees the cookie through the unique_ptr; only an accepted cookie is handed
  // to the collection.
  std::unique_ptr<TIdCookieRFC2109> owned(cookie);
  // A cookie without a domain takes the host text, which then passes as an exact match unless the
  // host begins with a dot.
  if (cookie->Domain.empty()) cookie->Domain = std::string(host);
  if (!CookieDomainAcceptable(cookie->Domain, host)) return;
  bool accept = true;
  if (OnNewCookie) OnNewCookie(this, cookie, accept);
  if (!accept) return;
  cookies_.AddCookie(owned.release());
}

void TIdCookieManager::AddCookie(std::string_view value, std::string_view host) {
  auto cookie = std::make_unique<TIdCookieRFC2109>();
  cookie->SetCookie(value);
  Store(cookie.release(), host);
}

void TIdCookieManager::AddCookie2(std::string_view value, std::string_view host) {
  auto cookie = std::make_unique<TIdCookieRFC2965>();
  cookie->SetCookie(value);
  Store(cookie.release(), host);
}

std::string TIdCookieManager::CookieHeaderFor(const TIdURI& uri, bool secureConnection) {
  // Expired cookies are freed under their own write lock before the read lock is taken.
  cookies_.RemoveExpired(Now());
  const std::string requestPath = uri.Path + uri.Document;
  std::vector<std::pair<std::string, std::string>> found;  // path, name=value
  const auto& domains = cookies_.LockCookieListByDomain(caRead);
  try {
    for (int d = 0; d < domains.Count(); ++d) {
      if (!CookieDomainMatches(domains.Strings(d), uri.Host)) continue;
      const TIdDomainCookies* list = domains.Objects(d);
      for (int i = list->Count() - 1; i >= 0; --i) {
        const TIdNetscapeCookie* c = list->Objects(i);
        // A plain text prefix test, so path /a also matches /ab and an empty path matches every
        // request.
        if (requestPath.compare(0, c->Path.size(), c->Path) != 0) continue;
        if (c->Value.empty()) continue;
        if (c->Secure && !secureConnection) continue;
        found.emplace_back(c->Path, c->CookieText());
      }
    }
  } catch (...) {
    cookies_.UnlockCookieListByDomain(caRead);
    throw;
  }
  cookies_.UnlockCookieListByDomain(caRead);
  // Ascending sort read backwards puts longer paths first. For /a/x, the paths "/", "/a/" and
  // "/a/x" come out as "/a/x", "/a/", "/", and an empty path comes last.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string header;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (!header.empty()) header += "; ";
    header += it->second;
  }
  return header;
}

}  // namespace vor
