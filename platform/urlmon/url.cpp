/*
 * Turns a URL string into the scheme, host, port and request target that a download sends, and
 * resolves a redirect's Location against the current URL. ParseUrl lower-cases the scheme, drops
 * the fragment, cuts the authority at the first '/' or '?', and hands the parts to ParseHostPort
 * and EncodeTarget; its output Url is written only on success. ResolveLocation reuses ParseUrl for
 * absolute and scheme-relative locations and builds the target itself for the rest, keeping the
 * base's scheme, host and port.
 */
#include "platform/urlmon/url.h"

#include "platform/urlmon.h"

namespace platform::urlmon {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Scheme letters followed by "://": the length of the scheme, or 0.
size_t SchemeLength(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (IsAlpha(text[i]) || (i > 0 && (IsDigit(text[i]) || text[i] == '+' ||
                                                             text[i] == '-' || text[i] == '.'))))
    ++i;
  if (i == 0 || text.compare(i, 3, "://") != 0) return 0;
  return i;
}

// The target as it goes on the request line: only bytes that may not stand there are escaped, so the URL's own '/',
// '?', '&' and escapes keep their meaning. A control byte fails the URL instead.
bool EncodeTarget(const std::string& raw, std::string& target) {
  static const char hex[] = "0123456789ABCDEF";
  target.clear();
  for (char ch : raw) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;  // would end or split the request line
    // Example: "/a b" becomes "/a%20b" and a byte 0xC3 becomes "%C3"; '%' itself passes unchanged,
    // so an already encoded target comes out the same.
    if (c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}') {
      target += '%';
      target += hex[c >> 4];
      target += hex[c & 15];
    } else {
      target += ch;
    }
  }
  return true;
}

HRESULT ParseHostPort(const std::string& authority, bool https, Url& url) {
  // Any '@' refuses the authority, which keeps user names and passwords out.
  if (authority.empty() || authority.find('@') != std::string::npos) return INET_E_INVALID_URL;
  std::string host;
  std::string port;
  if (authority[0] == '[') {
    size_t close = authority.find(']');
    // close == 1 is "[]", an empty literal.
    if (close == std::string::npos || close == 1) return INET_E_INVALID_URL;
    host = authority.substr(1, close - 1);
    for (char c : host)
      if (!(IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.')) return INET_E_INVALID_URL;
    // After ']' only ":port" may follow; "[::1]:" leaves an empty port and keeps the default.
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return INET_E_INVALID_URL;
      port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
    if (host.empty() || host.front() == '.' || host.front() == '-') return INET_E_INVALID_URL;
    for (char& c : host) {
      if (!(IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_')) return INET_E_INVALID_URL;
      c = Lower(c);
    }
  }
  url.host = host;
  url.port = https ? 443 : 80;
  if (!port.empty()) {
    // At most five digits, so value cannot overflow before the range check: "0" and "65536" are
    // refused, "8080" is taken.
    if (port.size() > 5) return INET_E_INVALID_URL;
    int value = 0;
    for (char c : port) {
      if (!IsDigit(c)) return INET_E_INVALID_URL;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return INET_E_INVALID_URL;
    url.port = value;
  }
  return S_OK;
}

std::string WithoutFragment(const std::string& text) { return text.substr(0, text.find('#')); }

}  // namespace

HRESULT ParseUrl(const std::string& text, Url& url) {
  size_t schemeLength = SchemeLength(text);
  if (schemeLength == 0) return INET_E_INVALID_URL;
  std::string scheme;
  for (size_t i = 0; i < schemeLength; ++i) scheme += Lower(text[i]);
  if (scheme != "http" && scheme != "https") return INET_E_UNKNOWN_PROTOCOL;

  std::string rest = WithoutFragment(text.substr(schemeLength + 3));
  size_t authorityEnd = rest.find_first_of("/?");
  std::string authority = rest.substr(0, authorityEnd);
  std::string target = authorityEnd == std::string::npos ? "/" : rest.substr(authorityEnd);
  if (target[0] == '?') target = "/" + target;

  Url parsed;
  parsed.scheme = scheme;
  if (HRESULT hr = ParseHostPort(authority, scheme == "https", parsed); hr != S_OK) return hr;
  if (!EncodeTarget(target, parsed.target)) return INET_E_INVALID_URL;
  url = std::move(parsed);
  return S_OK;
}

HRESULT ResolveLocation(const Url& base, const std::string& location, Url& next) {
  if (location.empty()) return INET_E_INVALID_URL;
  if (SchemeLength(location) != 0) return ParseUrl(location, next);
  if (location.compare(0, 2, "//") == 0) return ParseUrl(base.scheme + ":" + location, next);

  std::string raw = WithoutFragment(location);
  std::string target;
  if (raw.empty()) {
    target = base.target;
  } else if (raw[0] == '/') {
    target = raw;
  } else {
    // Example, with base target "/a/b?q": "c" gives "/a/c", "?z" gives "/a/b?z", and "#f" (empty
    // once the fragment goes) keeps "/a/b?q".
    std::string basePath = base.target.substr(0, base.target.find('?'));
    if (raw[0] == '?') {
      target = basePath + raw;
    } else {
      target = basePath.substr(0, basePath.rfind('/') + 1) + raw;
    }
  }
  Url resolved = base;
  // base.target is already encoded, and EncodeTarget leaves '%' escapes alone, so reusing it does
  // not encode twice.
  if (!EncodeTarget(target, resolved.target)) return INET_E_INVALID_URL;
  next = std::move(resolved);
  return S_OK;
}

}  // namespace platform::urlmon
