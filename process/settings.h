// The user's settings file, data/settings.xml: the interface language, the dismissed global alerts and whether to
// stay logged in.
#pragma once

#include <string>

inline constexpr const char* SettingsFilePath = "data/settings.xml";

enum class SettingsLoad {
  Loaded,
  Missing,  // no file (or not readable): nothing changed
  Broken,   // not XML: nothing changed, and the reason went to the log
};

// Reads the settings file (SettingsFilePath unless another path is given) into CurrentLanguage (only a code of
// LanguageTable), DismissedAlerts and StayLoggedIn, then runs EnsureLanguage, whatever the file held.
SettingsLoad LoadSettings(const std::string& path = SettingsFilePath);

// Writes the settings file anew from CurrentLanguage, DismissedAlerts and StayLoggedIn. The file is written beside
// its place and then renamed over it, so that a crash or a full disk never leaves half a file. False when it could
// not be written; the previous file then stays.
bool SaveSettings(const std::string& path = SettingsFilePath);

// Replaces the file at path by bytes: written to path + ".tmp", flushed to disk, renamed over path. False, with the
// previous file untouched and no temporary file left, when any step fails.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);
