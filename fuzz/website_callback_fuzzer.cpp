// The browser sign-in's callback: whatever path a page sends, an accepted callback names a user the launcher can
// show and store (1 to 255 bytes of UTF-8 without control characters) and a token of the services' form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/text.h"
#include "launcher/website_callback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string target(reinterpret_cast<const char*>(data), size);
  std::string name, token;
  if (CheckWebsiteCallback("127.0.0.1", "localhost:8080", 8080, target, &name, &token) ==
      WebsiteCallbackCheck::Accepted) {
    if (name.empty() || name.size() > 255 || Utf32ToUtf8(Utf8ToUtf32(name)) != name || !IsTokenHex(token))
      std::abort();
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7F) std::abort();
  }
  std::string decoded;
  if (DecodeUrlComponent(target, true, &decoded) && decoded.size() > target.size()) std::abort();
  return 0;
}
