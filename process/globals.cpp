/*
 * Defines the settings with their defaults: English, staying signed in, and a 1000 by 500 window.
 */
#include "process/globals.h"

HWND MainWindow = nullptr;
std::string CurrentLanguage = "en";
bool StayLoggedIn = true;
std::set<std::string> DismissedAlerts;
std::uint32_t AppId = 0;
std::u16string LaunchGameId;
bool SteamAvailable = false;
int WindowWidth = 1000;
int WindowHeight = 500;
