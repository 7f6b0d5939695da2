/*
 * Keeps the table of offered languages and the loaded string translations, and picks the start-up
 * language. FillLanguageTable sets the table and EnsureLanguage keeps CurrentLanguage inside it.
 * LoadLanguage fills Translations from the current language's strings.xml and then from English's,
 * and Translate looks keys up there. Unless a language was given, ChooseLanguage tries Steam's
 * game or UI language, then the system's preferred UI languages, through the LanguageSources_t
 * callbacks that SystemLanguageSources builds.
 */
#include "process/translations.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>

#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/kernel.h"
#include "platform/steam_api.h"
#include "platform/system.h"
#include "process/globals.h"

std::map<std::string, LanguageInfo_t> LanguageTable;
std::unordered_map<std::string, std::string> Translations;

namespace {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::u16string widePath;
  if (!Utf8PathToUtf16(path, &widePath)) return std::nullopt;
  FILE* file = _wfopen(widePath.c_str(), u"rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace

void FillLanguageTable() {
  LanguageTable.clear();
  // ChooseLanguage compares the englishName of each entry with Steam's answer.
  LanguageTable["de"] = {"Deutsch", "German"};
  LanguageTable["en"] = {"English", "English"};
}

void EnsureLanguage() {
  if (LanguageTable.count(CurrentLanguage)) return;
  // With the table empty, "en" is set although it is no table code; with English absent, the first
  // code in key order is used.
  if (LanguageTable.count("en") || LanguageTable.empty()) {
    CurrentLanguage = "en";
  } else {
    CurrentLanguage = LanguageTable.begin()->first;
  }
}

std::string LanguageFolder(const std::string& code) { return "lang/" + code + "/"; }

bool LoadStrings(const std::string& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return false;
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(bytes->data(), bytes->size());
  if (!parsed) {
    Log("Could not parse " + path + ": " + parsed.description() + " at byte " + std::to_string(parsed.offset));
    return false;
  }
  for (pugi::xml_node entry : document.document_element().children()) {
    // genitiveName elements are skipped.
    if (entry.type() != pugi::node_element || std::string(entry.name()) == "genitiveName") continue;
    const char* key = nullptr;
    // The key is the last attribute not named Sound; an element with only a Sound attribute, or
    // none at all, is skipped.
    for (pugi::xml_attribute attribute : entry.attributes())
      if (std::string(attribute.name()) != "Sound") key = attribute.value();
    if (!key) continue;
    // emplace keeps an existing key, so the first file loaded wins and the English load only fills
    // the gaps.
    Translations.emplace(key, entry.text().get());
  }
  return true;
}

bool LoadLanguage() {
  // The current language comes first, so its strings win. A missing file or a failed parse is
  // ignored, and true is returned regardless; with "en" current, the second load adds nothing.
  LoadStrings(LanguageFolder(CurrentLanguage) + "strings.xml");
  LoadStrings(LanguageFolder("en") + "strings.xml");
  return true;
}

std::string Translate(const std::string& key) {
  auto it = Translations.find(key);
  // An untranslated key is shown as the key itself.
  return it == Translations.end() ? key : it->second;
}

LanguageSources_t SystemLanguageSources(bool steamAvailable) {
  LanguageSources_t sources;
  sources.steamAvailable = steamAvailable;
  sources.steamGameLanguage = []() -> const char* {
    ISteamApps* apps = SteamApps();
    // SteamApps may return null, and then there is no answer.
    return apps ? apps->GetCurrentGameLanguage() : nullptr;
  };
  sources.steamUILanguage = []() -> const char* {
    ISteamUtils* utils = SteamUtils();
    return utils ? utils->GetSteamUILanguage() : nullptr;
  };
  sources.preferredUILanguages = []() -> std::optional<std::vector<std::string>> {
    ULONG count = 0;
    ULONG size = 0;
    // The first call only asks for the buffer size in UTF-16 units, including the nulls that end
    // the list.
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return std::nullopt;
    std::u16string buffer(size, u'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return std::nullopt;
    // The second call may report a smaller size; the buffer is trimmed to it.
    buffer.resize(std::min<size_t>(size, buffer.size()));
    std::vector<std::string> names;
    size_t start = 0;
    while (start < buffer.size()) {
      size_t end = buffer.find(u'\0', start);
      if (end == std::u16string::npos) end = buffer.size();
      names.push_back(Utf16ToUtf8(buffer.substr(start, end - start)));
      if (end == start) break;  // the empty name that ends the list
      start = end + 1;
    }
    return names;
  };
  return sources;
}

std::string ChooseLanguage(const std::string& candidate, bool languageGiven, const LanguageSources_t& sources) {
  // A given language is returned as it is, even when it is not in LanguageTable.
  if (languageGiven) return candidate;
  if (sources.steamAvailable) {
    const char* answer = sources.steamGameLanguage ? sources.steamGameLanguage() : nullptr;
    // An empty game language falls back to Steam's UI language.
    if (!answer || !*answer) {
      Log("GetCurrentGameLanguage() returned empty string.");
      answer = sources.steamUILanguage ? sources.steamUILanguage() : nullptr;
    }
    std::string name = answer ? answer : "";
    // Steam's language names are lowercase English words; capitalizing the first letter turns
    // "german" into "German", which matches englishName.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    Log("Language: " + name);
    for (const auto& [code, info] : LanguageTable)
      if (info.englishName == name) return code;
  }
  // Without Steam, or without a match there, the system's list is tried.
  if (!sources.preferredUILanguages) return candidate;
  std::optional<std::vector<std::string>> names = sources.preferredUILanguages();
  if (!names) return candidate;
  for (const std::string& name : *names) {
    // An empty entry marks the end of the list.
    if (name.empty()) break;
    Log("Language: " + name);
    // The part before the first hyphen: "de-DE" gives "de", and a name without a hyphen is used
    // whole.
    std::string code = name.substr(0, name.find('-'));
    if (LanguageTable.count(code)) return code;
  }
  return candidate;
}
