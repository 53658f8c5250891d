// The cookie store: cookies that servers set through the HTTP client, and the "Cookie" header for
// later requests.
//
// TIdCookieManager owns one TIdCookies collection. The collection keeps a domain index (for each
// domain text, its cookies by name) behind a multiple-reader single-writer lock, so one manager may
// serve clients on several threads: composing a header reads under the read lock, storing and
// expiring change the index under the write lock.
//
// Rules:
// - A cookie is stored only for the host that set it or a domain that host belongs to: a cookie
//   without domain takes the host; an IPv4 host accepts only its own address; a domain without a
//   leading dot must equal the host; ".b.c" is accepted from a.b.c (the host's text from its first
//   dot) but never a top-level domain such as ".com". A stored cookie of the same name and domain
//   takes the new values.
// - A cookie goes to request host H when its domain D (a leading dot set aside) equals H or H ends
//   with "." followed by D, without regard to case; its path is a prefix of the request path; its
//   value is not empty; and it is not secure unless the connection is. Longer paths come first.
// - Cookies whose expiry date has passed are removed when a header is composed. Nothing is
//   written to disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vor/core/component.h"
#include "vor/net/base_component.h"
#include "vor/platform/sync.h"
#include "vor/platform/thread.h"

namespace vor {

class TIdURI;
class TIdCookies;

// A cookie as the early draft defines it (version 0): name, value, path, domain, expiry, secure.
class TIdNetscapeCookie : public TCollectionItem {
  VOR_CLASS(TIdNetscapeCookie, TCollectionItem)
  explicit TIdNetscapeCookie(TCollection* collection = nullptr);
  ~TIdNetscapeCookie() override;

  std::string CookieName;
  std::string Value;
  std::string Path;
  std::string Domain;
  std::string Expires;  // as received (or derived from a max-age)
  bool Secure = false;
  VOR_PUBLISHED(VOR_FIELD(CookieName), VOR_FIELD(Value), VOR_FIELD(Path), VOR_FIELD(Domain), VOR_FIELD(Expires),
                VOR_FIELD(Secure, false))

  // Parses a "Set-Cookie" value into this cookie's fields.
  void SetCookie(std::string_view text);
  // name "=" value.
  std::string CookieText() const { return CookieName + "=" + Value; }
  // The cookie as a server would set it, with its attributes.
  virtual std::string ServerCookie() const;
  // The expiry as a local date-time (0: none or unreadable).
  TDateTime ExpiresDate() const;
  void Assign(const TPersistent* source) override;

 protected:
  // Applies one attribute; `upperName` is the attribute name upper-cased, `value` its text.
  virtual void LoadAttribute(const std::string& upperName, const std::string& rawName, const std::string& value);
  virtual void FinishLoading() {}
};

// Version 1: adds max-age, version and comment.
class TIdCookieRFC2109 : public TIdNetscapeCookie {
  VOR_CLASS(TIdCookieRFC2109, TIdNetscapeCookie)
  explicit TIdCookieRFC2109(TCollection* collection = nullptr);

  int64_t MaxAge = -1;
  std::string Version;
  std::string Comment;
  VOR_PUBLISHED(VOR_FIELD(MaxAge, -1), VOR_FIELD(Version), VOR_FIELD(Comment))

  std::string ServerCookie() const override;
  void Assign(const TPersistent* source) override;

 protected:
  void LoadAttribute(const std::string& upperName, const std::string& rawName, const std::string& value) override;
  void FinishLoading() override;

 private:
  bool maxAgeGiven_ = false;
};

// Version 2: adds a comment URL, the discard flag and a port list.
class TIdCookieRFC2965 : public TIdCookieRFC2109 {
  VOR_CLASS(TIdCookieRFC2965, TIdCookieRFC2109)
  explicit TIdCookieRFC2965(TCollection* collection = nullptr);

  std::string CommentURL;
  bool Discard = false;
  std::vector<int> PortList;
  VOR_PUBLISHED(VOR_FIELD(CommentURL), VOR_FIELD(Discard, false))

  void Assign(const TPersistent* source) override;

 protected:
  void LoadAttribute(const std::string& upperName, const std::string& rawName, const std::string& value) override;
  void FinishLoading() override;
};

// An unsorted list of texts, each with an object: the domain index and each domain's cookies.
template <class T>
class TIdCookieList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int i) const { return items_[static_cast<std::size_t>(i)].first; }
  T* Objects(int i) const { return items_[static_cast<std::size_t>(i)].second; }
  int IndexOf(std::string_view text) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].first == text) return static_cast<int>(i);
    }
    return -1;
  }
  void AddObject(std::string text, T* object) { items_.emplace_back(std::move(text), object); }
  void Delete(int i) { items_.erase(items_.begin() + i); }

 private:
  std::vector<std::pair<std::string, T*>> items_;
};

using TIdDomainCookies = TIdCookieList<TIdNetscapeCookie>;

VOR_ENUM(TIdCookieAccess, uint8_t, caRead, caReadWrite)

class TIdCookies : public TOwnedCollection {
  VOR_CLASS(TIdCookies, TOwnedCollection)
  explicit TIdCookies(TPersistent* owner);
  ~TIdCookies() override;

  // Takes over `cookie` (a cookie of no collection) and stores it under its domain and name; a
  // stored cookie of the same name in that domain takes its values instead and `cookie` is freed.
  // Takes the write lock.
  void AddCookie(TIdNetscapeCookie* cookie);
  // Frees every cookie whose expiry date lies before `now` (local time). Takes the write lock.
  void RemoveExpired(TDateTime now);

  // The domain index, locked for reading or writing until UnlockCookieListByDomain.
  const TIdCookieList<TIdDomainCookies>& LockCookieListByDomain(TIdCookieAccess access);
  void UnlockCookieListByDomain(TIdCookieAccess access);

 private:
  friend class TIdNetscapeCookie;
  // Drops a cookie that is being destroyed from the index (under the write lock unless this
  // thread already holds it).
  void RemoveFromIndexOf(TIdNetscapeCookie* cookie);
  void BeginWrite();
  void EndWrite();

  platform::ReadWriteLock lock_;
  std::atomic<platform::ThreadId> writer_{0};
  TIdCookieList<TIdDomainCookies> domains_;
  std::vector<std::unique_ptr<TIdDomainCookies>> domainLists_;
};

class TIdCookieManager;
using TOnManagerEvent = std::function<void(TObject* sender, TIdCookies* cookies)>;
using TOnNewCookieEvent = std::function<void(TObject* sender, TIdCookieRFC2109* cookie, bool& accept)>;

class TIdCookieManager : public TIdBaseComponent {
  VOR_CLASS(TIdCookieManager, TIdBaseComponent)
  explicit TIdCookieManager(TComponent* owner = nullptr);
  ~TIdCookieManager() override;

  TOnManagerEvent OnCreate;   // after loading (component streaming)
  TOnManagerEvent OnDestroy;  // before the cookies go
  TOnNewCookieEvent OnNewCookie;
  VOR_PUBLISHED(VOR_EVENT(OnCreate), VOR_EVENT(OnDestroy), VOR_EVENT(OnNewCookie))

  TIdCookies* CookieCollection() { return &cookies_; }

  // A "Set-cookie" value (version 1) and a "Set-cookie2" value (version 2) received from `host`.
  void AddCookie(std::string_view value, std::string_view host);
  void AddCookie2(std::string_view value, std::string_view host);
  // The value of the "Cookie" header for a request to `uri`; "" when no cookie matches.
  std::string CookieHeaderFor(const TIdURI& uri, bool secureConnection);

  void Loaded() override;

 private:
  void Store(TIdCookieRFC2109* cookie, std::string_view host);

  TIdCookies cookies_;
};

// Whether a cookie of `domain` may be stored when `host` sets it.
bool CookieDomainAcceptable(std::string_view domain, std::string_view host);
// Whether a cookie of stored `domain` goes to `host`.
bool CookieDomainMatches(std::string_view domain, std::string_view host);

}  // namespace vor
