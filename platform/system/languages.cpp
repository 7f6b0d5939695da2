/*
 * Builds the user's preferred interface languages from the locale environment variables and hands
 * them out in the double-NUL list shape of the Win32 call. PreferredLanguages gathers the names in
 * order without repeats, and GetUserPreferredUILanguages packs and copies them.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/system.h"

namespace {

// "de_DE.UTF-8" -> "de-DE", "pt_BR@euro" -> "pt-BR", "de" -> "de"; empty for "C", "POSIX" and anything that is
// not a plain language tag.
std::string LanguageName(std::string locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.size() > 32) return std::string();
  for (char& c : locale) {
    if (c == '_') c = '-';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-') return std::string();
  }
  // Rejects tags such as "_de" or "de_", whose leading or trailing underscore became a dash.
  if (locale.front() == '-' || locale.back() == '-') return std::string();
  return locale;
}

std::vector<std::string> PreferredLanguages() {
  std::vector<std::string> names;
  auto add = [&](const std::string& locale) {
    std::string name = LanguageName(locale);
    if (name.empty()) return;
    for (const std::string& known : names)
      if (known == name) return;
    names.push_back(name);
  };
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string text(list);
    size_t start = 0;
    // The '<=' also visits the piece after the last ':', so "de:fr:" yields "de", "fr" and an
    // empty piece that add drops.
    while (start <= text.size()) {
      size_t end = text.find(':', start);
      if (end == std::string::npos) end = text.size();
      add(text.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first non-empty variable ends the search even when it yields no name, so LC_ALL=C hides
    // LANG.
    if (value && *value) {
      add(value);
      break;
    }
  }
  if (names.empty()) names.push_back("en-US");
  return names;
}

}  // namespace

BOOL GetUserPreferredUILanguages(DWORD flags, ULONG* languageCount, WCHAR* buffer, ULONG* bufferLength) {
  if (flags != MUI_LANGUAGE_NAME || !languageCount || !bufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<std::string> names = PreferredLanguages();
  std::u16string list;
  for (const std::string& name : names) {
    list.append(name.begin(), name.end());  // ASCII only, by LanguageName
    list += u'\0';
  }
  // Example: the names "de-DE" and "fr" give "de-DE\0fr\0\0", 11 characters, which is the size
  // reported.
  list += u'\0';
  const ULONG needed = static_cast<ULONG>(list.size());
  if (!buffer) {
    *languageCount = static_cast<ULONG>(names.size());
    *bufferLength = needed;
    return TRUE;
  }
  // On a short buffer only the needed size is reported; languageCount is left as it was.
  if (*bufferLength < needed) {
    *bufferLength = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  list.copy(buffer, list.size());
  *languageCount = static_cast<ULONG>(names.size());
  *bufferLength = needed;
  return TRUE;
}
