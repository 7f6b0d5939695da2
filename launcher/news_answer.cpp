// The news API's answer and the names its pictures get in the cache: what the news panel takes from the web host.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/news.h"

namespace {

using Json = nlohmann::json;

// A cache name longer than this many bytes makes NewsPictureCachePath return an empty path.
constexpr std::size_t MaxFileNameLength = 255;

// "error" as the answer gives it: a number (a fraction cut to its whole part) or a boolean.
bool ReadErrorCode(const Json& value, bool* success, std::string* text) {
  *text = value.dump();
  // The text was dumped before this switch, so the log line quotes the value as sent, such as 2 or
  // true, whatever its type.
  switch (value.type()) {
    case Json::value_t::boolean:
      *success = !value.get<bool>();
      return true;
    case Json::value_t::number_integer:
      *success = value.get<std::int64_t>() == 0;
      return true;
    case Json::value_t::number_unsigned:
      *success = value.get<std::uint64_t>() == 0;
      return true;
    // Cutting to the whole part gives 0 exactly when |number| < 1: 0.9 and -0.5 succeed, 1.0
    // fails, and NaN and infinities fail.
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      *success = std::isfinite(number) && std::fabs(number) < 1.0;
      return true;
    }
    default:
      // Strings, null, arrays and objects are no error code; *success is left untouched and the
      // caller reports the type.
      return false;
  }
}

// A text key of an item: missing is empty; another type breaks the answer.
bool ReadItemText(const Json& item, const char* key, std::string* out, std::string* error) {
  auto found = item.find(key);
  // A missing key leaves *out as it was, which for a fresh NewsItem_t is empty.
  if (found == item.end()) return true;
  if (!found->is_string()) {
    *error = std::string("\"") + key + "\" is " + found->type_name() + ", not a string";
    return false;
  }
  *out = found->get<std::string>();
  return true;
}

}  // namespace

bool ReadNewsAnswer(const std::string& body, std::vector<NewsItem_t>* items, std::string* error) {
  // With no callback and exceptions off, malformed input yields a discarded value instead of
  // throwing.
  const Json answer = Json::parse(body, nullptr, false);
  if (answer.is_discarded()) {
    *error = "it is not JSON";
    return false;
  }
  if (!answer.is_object()) {
    *error = std::string("it is ") + answer.type_name() + ", not an object";
    return false;
  }
  auto code = answer.find("error");
  if (code == answer.end()) {
    *error = "it has no \"error\"";
    return false;
  }
  bool success = false;
  std::string codeText;
  if (!ReadErrorCode(*code, &success, &codeText)) {
    *error = std::string("\"error\" is ") + code->type_name() + ", neither a number nor a boolean";
    return false;
  }
  if (!success) {
    *error = "the news API reports error " + codeText;
    return false;
  }
  auto news = answer.find("news");
  if (news == answer.end() || !news->is_array()) {
    *error = "it has no \"news\" array";
    return false;
  }
  // Items collect here and reach *items only after all of them passed, so a failure leaves *items
  // as it was.
  std::vector<NewsItem_t> read;
  for (std::size_t i = 0; i < news->size(); ++i) {
    const Json& item = (*news)[i];
    NewsItem_t entry;
    if (item.is_object()) {
      std::string problem;
      auto time = item.find("Time");
      // The chain stops at the first key of the wrong type and leaves its message in problem; the
      // empty branch lets that message reach the check below. "Time" is only type-checked, never
      // stored.
      if (!ReadItemText(item, "Headline", &entry.headline, &problem) ||
          !ReadItemText(item, "ShortText", &entry.shortText, &problem) ||
          !ReadItemText(item, "Image", &entry.image, &problem) || !ReadItemText(item, "Link", &entry.link, &problem)) {
      } else if (time != item.end() && !time->is_number()) {
        problem = std::string("\"Time\" is ") + time->type_name() + ", not a number";
      }
      // Item numbers in the message count from 1.
      if (!problem.empty()) {
        *error = "news item " + std::to_string(i + 1) + ": " + problem;
        return false;
      }
    }
    // An item that is not an object is kept as an entry with every field empty.
    read.push_back(std::move(entry));
  }
  *items = std::move(read);
  return true;
}

std::string NewsPictureCacheName(const std::string& url) {
  std::string name;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Only these bytes are kept; all others, '/' included, are escaped, so "img/a b.png" becomes
    // "img%47a%32b.png".
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '.') {
      name += c;
    } else {
      // Bytes from 0x80 on are numbered as signed bytes widened to 32 bits unsigned.
      const std::uint32_t number =
          byte < 0x80 ? byte : static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(byte)));
      name += "%" + std::to_string(number);
    }
  }
  return name;
}

std::string NewsPictureCachePath(const std::string& url) {
  if (url.empty()) return std::string();
  const std::string name = NewsPictureCacheName(url);
  // Escaping keeps '.', so a URL of "." or ".." would otherwise name the folder itself or its
  // parent.
  if (name == "." || name == ".." || name.size() > MaxFileNameLength) return std::string();
  return NewsPictureCacheFolder + name;
}

bool IsPlainUrlPath(const std::string& path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Only control bytes are refused; bytes from 0x80 on, such as UTF-8, pass, and an empty path
    // counts as plain.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}
