// The news API's JSON answers: read into items or refused with a reason; the picture path an item names stays in
// the cache folder, and only plain paths reach a URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/news.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<NewsItem_t> items;
  std::string error;
  if (!ReadNewsAnswer(std::string(reinterpret_cast<const char*>(data), size), &items, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string folder = NewsPictureCacheFolder;
  for (const NewsItem_t& item : items) {
    const std::string path = NewsPictureCachePath(item.image);
    if (path.empty()) continue;
    if (path.compare(0, folder.size(), folder) != 0 || path.find('/', folder.size()) != std::string::npos)
      std::abort();
    IsPlainUrlPath(item.link);
  }
  return 0;
}
