/*
 * Builds the host settings in force: built-in defaults overlaid by the entries of an XML file,
 * kept in one process-wide optional behind settingsMutex. ReadHostSettings works on a copy and
 * hands each element's trimmed text to ParseHostAddress or ParsePort. An empty optional means
 * nothing has been loaded yet. The accessors at the end derive the login service and HTTPS base
 * URLs from a copy of the current settings.
 */
#include "network/hosts.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "foundation/log.h"
#include "foundation/mutex.h"

namespace {

// Rejects the space and every control byte below it, DEL, the slash and both brackets; bytes from
// 0x80 up pass.
bool ValidNameCharacter(unsigned char c) { return c > 0x20 && c != 0x7F && c != '/' && c != '[' && c != ']'; }

bool ParsePort(const std::string& text, std::uint16_t* port) {
  // No valid port has more than five digits, and the cap keeps value far from unsigned overflow in
  // the loop. Leading zeros pass ("00080" gives 80), while "0" and "65536" fail the range check.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

constinit MUTEX settingsMutex;
std::optional<HostSettings_t>& Current() {
  static std::optional<HostSettings_t> settings;
  return settings;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

HostSettings_t DefaultHostSettings() {
  HostSettings_t settings;
  settings.login = {"login.vornak.example", 0};
  settings.web = {"www.vornak.example", 0};
  settings.news = {"news.vornak.example", 0};
  settings.download = {"download.vornak.example", 0};
  settings.browserCallbackPort = 8080;
  return settings;
}

bool ParseHostAddress(const std::string& text, HostAddress_t* out) {
  HostAddress_t parsed;
  std::string rest;
  // Bracketed form: only hex digits, colons and dots may stand inside, and "[]" (close at 1) is
  // refused. For "[::1]:41234" the name is "::1" and rest is ":41234".
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close == 1) return false;
    parsed.name = text.substr(1, close - 1);
    for (char c : parsed.name) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    rest = text.substr(close + 1);
  } else {
    // Unbracketed, the name ends at the first colon: "host:80" gives "host" and ":80", while
    // "a:b:c" leaves ":b:c", whose port fails to parse.
    const std::size_t colon = text.find(':');
    parsed.name = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
    if (parsed.name.empty()) return false;
    for (unsigned char c : parsed.name) {
      if (!ValidNameCharacter(c) || c == ':') return false;
    }
  }
  // Anything after the name must be a colon and a valid port, so "host:" fails on the empty port.
  // Without a port, parsed.port stays 0, which also clears a port that *out held before.
  if (!rest.empty()) {
    if (rest[0] != ':' || !ParsePort(rest.substr(1), &parsed.port)) return false;
  }
  *out = parsed;
  return true;
}

bool ReadHostSettings(const std::string& path, HostSettings_t* settings, std::string* error) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (parsed.status == pugi::status_file_not_found) return true;
  if (!parsed) {
    *error = path + ": " + parsed.description();
    return false;
  }
  const pugi::xml_node root = document.document_element();
  if (std::string(root.name()) != "hosts") {
    *error = path + ": the root element is not <hosts>";
    return false;
  }
  HostSettings_t result = *settings;
  for (const pugi::xml_node& node : root.children()) {
    // Comments and text between the elements are skipped; an element that appears twice is applied
    // twice, so its later value wins.
    if (node.type() != pugi::node_element) continue;
    const std::string name = node.name();
    const std::string value = Trim(node.child_value());
    HostAddress_t* host = name == "login"      ? &result.login
                          : name == "web"      ? &result.web
                          : name == "news"     ? &result.news
                          : name == "download" ? &result.download
                                               : nullptr;
    if (host != nullptr) {
      if (!ParseHostAddress(value, host)) {
        *error = path + ": <" + name + "> is not a host name with an optional port: \"" + value + "\"";
        return false;
      }
    } else if (name == "browserCallbackPort") {
      if (!ParsePort(value, &result.browserCallbackPort)) {
        *error = path + ": <browserCallbackPort> is not a port: \"" + value + "\"";
        return false;
      }
    } else {
      *error = path + ": unknown element <" + name + ">";
      return false;
    }
  }
  *settings = result;
  return true;
}

HostSettings_t GetHostSettings() {
  LOCK lock(&settingsMutex);
  if (!Current()) ReloadHostSettings();
  return *Current();
}

void ReloadHostSettings() {
  // Starts from the defaults, so an element left out of the file keeps its default, and a failed
  // read leaves these defaults as they are. The file is read before settingsMutex is taken, and
  // the lock covers only the assignment.
  HostSettings_t settings = DefaultHostSettings();
  std::string error;
  if (!ReadHostSettings(HostsFilePath, &settings, &error)) Log("Host settings ignored: " + error);
  LOCK lock(&settingsMutex);
  Current() = settings;
}

void SetHostSettings(const HostSettings_t& settings) {
  LOCK lock(&settingsMutex);
  Current() = settings;
}

std::string LoginServerHostName() { return GetHostSettings().login.name; }

std::string LoginServerService() {
  const std::uint16_t port = GetHostSettings().login.port;
  return std::to_string(port != 0 ? port : LoginServerDefaultPort);
}

std::string HttpsBaseUrl(const HostAddress_t& host) {
  std::string url = "https://";
  const bool ipv6 = host.name.find(':') != std::string::npos;
  url += ipv6 ? "[" + host.name + "]" : host.name;
  if (host.port != 0 && host.port != HttpsDefaultPort) url += ":" + std::to_string(host.port);
  return url;
}
