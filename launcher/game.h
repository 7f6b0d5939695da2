// One row of the game table Interface::games: what the library needs to check, fetch and start a game edition,
// and the controls of its page on the games screen.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "interface/object.h"

struct Game_t {
  SharedPointer<InterfaceObject> page;  // InterfaceBox on the games screen
  SharedPointer<InterfaceObject> playButton, playOldVersionButton, tryAgainButton, installGameButton;
  SharedPointer<InterfaceObject> listButton;   // in Interface::gameList
  SharedPointer<InterfaceObject> progressBar;  // ProgressBarWithColors, shown while the row's download runs
  SharedPointer<InterfaceObject> statusText;   // InterfaceText
  bool newsLoaded = false;                     // the row's news thread was started
  std::vector<unsigned> productIds;            // owned when any of them is owned
  std::string baseUrl;                         // version v's files lie under baseUrl + v + "/"
  std::string versionUrl;
  std::string name;   // key, and the folder Games/<name>/
  std::string title;  // translated
  std::string image;  // page background
  std::u16string exe;
  std::u16string debugBatch, debugOutput;
  std::u16string screenshotsFolder;
  std::string newsPlace;
  std::set<std::string> selectors;
};

// The login server's product numbers of the game; both editions carry both.
inline const std::vector<unsigned> GravelonProductIds = {1001, 1002};

// Checks the program's signature and starts it from its folder (UTF-16 paths).
void LaunchGame(const std::u16string& folder, const std::u16string& exe);
