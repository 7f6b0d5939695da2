// The news panel of a game page: the news API of the maker's web host, the picture cache in data/cache/, and the
// strip of news boxes with its two arrows. Interface::SelectGame starts a game's news thread once per run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* NewsPictureCacheFolder = "data/cache/";
// Answers beyond these sizes are not taken (a broken or hostile host must not fill the memory or the disk).
inline constexpr std::size_t NewsAnswerLimit = 4u << 20;
inline constexpr std::size_t NewsPictureLimit = 16u << 20;

struct NewsItem_t {
  std::string headline;   // UTF-8; empty when missing
  std::string shortText;
  std::string image;      // picture path on the web host; empty when missing
  std::string link;       // page path on the web host; empty: the site's root page
};

// "/launcher_api.php?action=get_news&place=<place>&lang=<language>", both inserted as they are.
std::string NewsRequestTarget(const std::string& place, const std::string& language);

// Reads an answer of the news API. True with the items when "error" is 0 (false counts as 0, a fraction is cut to
// its whole part) and "news" is an array; an item that is no object has every key missing. False with *error (a
// line for the log) for anything else: no JSON, no object, "error" missing, not 0 or neither number nor boolean,
// "news" missing or no array, or an item key of another type than the answer defines (the texts, picture and link
// strings, the time a number).
bool ReadNewsAnswer(const std::string& body, std::vector<NewsItem_t>* items, std::string* error);

// The cache name of a picture URL: ASCII letters, digits and '.' kept, every other byte written as '%' and a
// decimal number (the byte below 0x80; from 0x80 on the byte taken as signed and converted to 32 bits unsigned,
// 0xC3 giving 4294967235). It never holds a '/', so the cached file stays in the cache folder.
std::string NewsPictureCacheName(const std::string& url);
// NewsPictureCacheFolder + the cache name; empty for an empty URL (an item without picture), which is never
// fetched, and for a name that cannot be a file name ("." and "..", or longer than a file name may be).
std::string NewsPictureCachePath(const std::string& url);

// Writes bytes to path through a temporary file of this thread beside it, renamed over path when complete; two
// threads fetching the same picture never mix their writes, and a reader never sees half a picture. False, with
// nothing left behind, when a step fails.
bool WriteCacheFile(const std::string& path, const std::string& bytes);

// Whether a page or picture path from the answer may go into a URL as it stands: no control characters.
bool IsPlainUrlPath(const std::string& path);
