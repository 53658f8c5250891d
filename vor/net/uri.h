// TIdURI: a URL split into its parts, and back; MergePath for relative paths.
//
// Parsing never fails: whatever the text, each part receives what the splitting rules give it
// (a text without "://" is a relative reference: path, document, parameters). Building a URL
// needs a protocol and a host and raises EIdURIException "Protocol field is empty" or
// "Host field is empty" otherwise.
//
// IPv6 addresses: "http://[::1]:8080/" has the Host "::1" (the brackets are the URL's, not the
// address's) and the Port "8080"; a built URL puts a Host that holds a colon back in brackets.
// Brackets around a text without a colon are not an address and split as any other host.
#pragma once

#include <string>
#include <string_view>

#include "vor/core/object.h"

namespace vor {

class TIdURI : public TObject {
  VOR_CLASS(TIdURI, TObject)
  TIdURI() = default;
  explicit TIdURI(std::string_view uri) { SetURI(uri); }

  std::string Protocol;
  std::string Username;
  std::string Password;
  std::string Host;
  std::string Port;
  std::string Path;  // with its leading and trailing "/"
  std::string Document;
  std::string Params;    // with its "?"
  std::string Bookmark;  // without its "#"

  void SetURI(std::string_view uri);
  std::string URI() const { return GetFullURI(true, true); }
  // The URL with or without the user name and password, and the bookmark.
  std::string GetFullURI(bool withUserInfo, bool withBookmark) const;
};

// Joins a relative `path` to `base` ("/a/b/" + "../c" is "/a/c"); an absolute path is the result.
std::string MergePath(std::string_view base, std::string_view path);

}  // namespace vor
