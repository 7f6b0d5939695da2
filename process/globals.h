// The launcher's process-wide settings. Each is written only by start-up and the places named beside it; they are
// plain values because every writer after start-up holds the interface locks and every late reader (SaveSettings)
// runs after the other threads have ended.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/types.h"

extern HWND MainWindow;                  // the launcher's one window, made by StartUp
extern std::string CurrentLanguage;      // a key of LanguageTable after start-up; the language menu changes it
extern bool StayLoggedIn;                // true until the settings say otherwise; the sign-in check box changes it
extern std::set<std::string> DismissedAlerts;  // ids of the global alerts the user closed
extern std::uint32_t AppId;              // "--appid", 0 when absent
extern std::u16string LaunchGameId;      // "--launch_game", empty when absent; cleared once acted on
extern bool SteamAvailable;              // SteamAPI_Init's answer
extern int WindowWidth;                  // 1000
extern int WindowHeight;                 // 500
