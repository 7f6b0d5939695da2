// The maker's hosts, as settings: built-in defaults, overridden by the optional read-only file data/hosts.xml
// beside the program. Nothing else about them is configurable.
//
//   <hosts>
//     <login>localhost:41234</login>          name[:port]; the login server (packets over TLS), port 12345
//     <web>localhost:41235</web>              web host: news API, account pages, CA file; HTTPS, port 443
//     <news>localhost:41236</news>            alerts; HTTPS, port 443
//     <download>localhost:41237</download>    mirror file, versions, file lists, builds; HTTPS, port 443
//     <browserCallbackPort>8080</browserCallbackPort>   the local port of the browser sign-in
//   </hosts>
//
// Every element is optional. An IPv6 address is written in brackets ("[::1]:41234").
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* HostsFilePath = "data/hosts.xml";

struct HostAddress_t {
  std::string name;
  std::uint16_t port = 0;  // 0: the default port of what the host serves

  bool operator==(const HostAddress_t&) const = default;
};

struct HostSettings_t {
  HostAddress_t login;
  HostAddress_t web;
  HostAddress_t news;
  HostAddress_t download;
  std::uint16_t browserCallbackPort = 8080;

  bool operator==(const HostSettings_t&) const = default;
};

inline constexpr std::uint16_t LoginServerDefaultPort = 12345;
inline constexpr std::uint16_t HttpsDefaultPort = 443;

// The built-in values: names under the reserved .example domain, so that a launcher without data/hosts.xml never
// sends anything to a stranger's server.
HostSettings_t DefaultHostSettings();

// Parses "name", "name:port", "[v6]" or "[v6]:port" (port 1 to 65535). False, *out unchanged, for anything else
// (an empty name, a bad port, a space or control character).
bool ParseHostAddress(const std::string& text, HostAddress_t* out);

// Applies the file's entries over *settings. False with *error set, and *settings unchanged, when the file is not
// XML, its root is not <hosts>, or an entry is malformed; a missing file is no error (true, nothing changed).
bool ReadHostSettings(const std::string& path, HostSettings_t* settings, std::string* error);

// The settings in force: on first use the defaults with data/hosts.xml (in the working directory) applied; a bad
// file is reported to the log and the defaults stay. Thread-safe.
HostSettings_t GetHostSettings();
// Reads data/hosts.xml again over the defaults, as at first use.
void ReloadHostSettings();
// Replaces the settings in force (tests, and tools that run the launcher's code against other hosts).
void SetHostSettings(const HostSettings_t& settings);

// The login server's name and service (the port in decimal: the configured one, or 12345).
std::string LoginServerHostName();
std::string LoginServerService();
// "https://name" or "https://name:port" (with brackets for an IPv6 address) for the web, news or download host.
std::string HttpsBaseUrl(const HostAddress_t& host);
