// The browser sign-in's local callback: the check of one request, and the token text of the maker's services.
#pragma once

#include <cstdint>
#include <string>

enum class WebsiteCallbackCheck { Accepted, NotFound, BadRequest, Forbidden };

// Checks one request to the callback server: it must come from a loopback address, name a loopback host (with the
// server's port when one is given) and ask for "/login/<name>/<token>" with the token as 128 lower-case hexadecimal
// characters and the name percent-encoded ('+' for a space), neither empty nor holding control characters, at most
// 255 bytes once decoded. target is the request target as sent (not decoded). Accepted fills *userName, *token.
WebsiteCallbackCheck CheckWebsiteCallback(const std::string& remoteAddress, const std::string& hostHeader,
                                          std::uint16_t port, const std::string& target, std::string* userName,
                                          std::string* token);
// Percent-decoding ('+' as a space when plusAsSpace); false for a '%' not followed by two hexadecimal digits.
bool DecodeUrlComponent(const std::string& text, bool plusAsSpace, std::string* out);

// Exactly 128 characters of 0-9 and a-f: the form the maker's services hand out.
bool IsTokenHex(const std::string& text);
