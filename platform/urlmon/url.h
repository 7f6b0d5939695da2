// URL parsing for the downloads: just what an http(s) request needs, and strict about what it lets through, since
// the request line is built from it.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform::urlmon {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets for an IPv6 literal
  int port = 0;
  std::string target;  // path and query, starting with '/'; the fragment is dropped
};

// S_OK, INET_E_INVALID_URL or INET_E_UNKNOWN_PROTOCOL. Spaces, non-ASCII bytes and a few unsafe characters in the
// path and query are percent-encoded; control characters, user names in the authority and odd host names are
// refused.
HRESULT ParseUrl(const std::string& text, Url& url);

// The URL that a Location header names, relative to base: absolute, scheme-relative ("//host/..."), absolute path
// or relative path. Same results as ParseUrl.
HRESULT ResolveLocation(const Url& base, const std::string& location, Url& next);

}  // namespace platform::urlmon
