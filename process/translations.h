// The interface languages, the translated texts and the choice of the language at start-up.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct LanguageInfo_t {
  std::string nativeName;   // label of the language menu
  std::string englishName;  // compared with Steam's language name
};

// code -> names, in ascending code order. Filled by start-up, read only afterwards.
extern std::map<std::string, LanguageInfo_t> LanguageTable;
// key -> text. Filled once at start-up, read only afterwards (from any thread, without a lock).
extern std::unordered_map<std::string, std::string> Translations;

// The two languages of the launcher: "de" (Deutsch, German) and "en" (English).
void FillLanguageTable();

// Makes CurrentLanguage a key of LanguageTable: "en" when it is none, or the smallest code when "en" is none either.
void EnsureLanguage();

// "lang/" + code + "/".
std::string LanguageFolder(const std::string& code);

// Adds every entry of a strings file to Translations, keeping keys already there (so the first entry of a key
// wins). An entry is a child of the root element, other than `genitiveName`: its last attribute not named `Sound`
// is the key, its text the translation. False when the file is missing or does not parse (Translations unchanged).
bool LoadStrings(const std::string& path);

// The current language's strings, then English for the keys it lacks. Always true.
bool LoadLanguage();

// The key's text, or the key itself when it has none.
std::string Translate(const std::string& key);

// Where the start-up's language choice looks, in this order; passed in so that any mix of answers can be tried.
struct LanguageSources_t {
  bool steamAvailable = false;
  // The Steam game language and the Steam client language (each may answer null); called only while steamAvailable.
  std::function<const char*()> steamGameLanguage;
  std::function<const char*()> steamUILanguage;
  // The system's preferred interface languages in order ("de-DE", "fr-FR"), nothing when the system call fails.
  std::function<std::optional<std::vector<std::string>>()> preferredUILanguages;
};

// Steam (when available) and the platform's preferred UI languages.
LanguageSources_t SystemLanguageSources(bool steamAvailable);

// The language code to start with. A language given on the command line (languageGiven) is kept. Otherwise the
// Steam language name ("german" taken as "German"), matched exactly against the English names of LanguageTable; then
// the preferred UI languages in order up to the first empty one, each cut before its first '-' and taken when it is
// a code of LanguageTable; otherwise candidate stays. Logs "Language: " and each name it looks at.
std::string ChooseLanguage(const std::string& candidate, bool languageGiven, const LanguageSources_t& sources);
