// The checks of a request to the browser sign-in's local callback, and the token text the maker's services hand out.
#include <regex>
#include <string>
#include <utility>

#include "foundation/text.h"
#include "launcher/website_callback.h"

namespace {

constexpr std::size_t MaxCallbackUserNameBytes = 255;

bool IsLoopbackAddress(const std::string& address) {
  return address == "::1" || address.rfind("127.", 0) == 0 || address.rfind("::ffff:127.", 0) == 0;
}

// "localhost", "127.0.0.1" or "[::1]", with the server's own port or none.
bool IsLoopbackHost(const std::string& host, std::uint16_t port) {
  std::string name = host;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    name = host.substr(0, colon);
  }
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAcceptableUserName(const std::string& name) {
  if (name.empty() || name.size() > MaxCallbackUserNameBytes) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  // Only text that is valid UTF-8 becomes a name on screen and in the stored login.
  return Utf32ToUtf8(Utf8ToUtf32(name)) == name;
}

}  // namespace

bool DecodeUrlComponent(const std::string& text, bool plusAsSpace, std::string* out) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      decoded += static_cast<char>(high << 4 | low);
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      decoded += ' ';
    } else {
      decoded += c;
    }
  }
  *out = std::move(decoded);
  return true;
}

WebsiteCallbackCheck CheckWebsiteCallback(const std::string& remoteAddress, const std::string& hostHeader,
                                          std::uint16_t port, const std::string& target, std::string* userName,
                                          std::string* token) {
  // Only this machine may sign the launcher in, and only under a loopback name (no page of another site that
  // rebinds its own name to this address).
  if (!IsLoopbackAddress(remoteAddress) || !IsLoopbackHost(hostHeader, port)) return WebsiteCallbackCheck::Forbidden;
  static const std::regex route(R"(/login/(.*)/([A-Za-z0-9]+))");
  const std::string path = target.substr(0, target.find('?'));
  std::smatch match;
  if (!std::regex_match(path, match, route)) return WebsiteCallbackCheck::NotFound;
  std::string name;
  if (!DecodeUrlComponent(match[1].str(), true, &name) || !IsAcceptableUserName(name) || !IsTokenHex(match[2].str()))
    return WebsiteCallbackCheck::BadRequest;
  *userName = std::move(name);
  *token = match[2].str();
  return WebsiteCallbackCheck::Accepted;
}

bool IsTokenHex(const std::string& text) {
  if (text.size() != 128) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
