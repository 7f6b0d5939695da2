// Ownership and version check: after a sign-in the login server names the products the account owns; every owned
// row fetches its server version into Games/<name>/newversion.dat and compares it with the installed one, which
// decides whether the page offers Install, queues an update or offers Play.
#include <cstring>
#include <mutex>

#include "foundation/log.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/game.h"
#include "launcher/library.h"
#include "network/connection.h"
#include "network/packets.h"
#include "process/download.h"
#include "process/interface_hooks.h"
#include "process/translations.h"

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

// The owned-games answer's handlers, beside the account's, installed before each request.
void InstallOwnershipEvents() {
  InterfaceHooks_t& events = InterfaceHooks;
  events.addOwnedGame = [](unsigned productId) { Interface::AddOwnedGame(productId); };
  events.onOwnedGamesLoaded = [](bool ok) { Interface::OnOwnedGamesLoaded(ok); };
}

// The Install button of the row offers version `version`. Caller holds the interface locks.
void SetInstallHandler(Game_t& row, std::uint32_t version) {
  if (!row.installGameButton) return;
  const std::string name = row.name;
  row.installGameButton->SetOnClick(
      [name, version](InterfaceObject* sender, CustomArg, void*) {
        // Frame thread, inside the input dispatch, which holds the interface locks.
        const auto found = Interface::games.find(name);
        if (found == Interface::games.end()) return;
        Game_t& game = found->second;
        Interface::downloadQueue.push_back(GameJob(game, DownloadInstall, version, false));
        SetRowStatus(game, Translate("WaitingForAnotherUpdate"));
        if (sender != nullptr) sender->Hide();
      },
      {}, nullptr);
}

// Play for an installed row whose version could not be checked. Caller holds the interface locks.
void OfferInstalledGame(Game_t& row) {
  if (!IsGameInstalled(row.name)) return;
  ShowIfThere(row.playButton);
  Interface::LaunchIfRequested(row);
}

// The row's server version arrived in path (or did not). Download thread.
void OnGameVersionDownloaded(const std::string& name, bool ok, const std::string& path) {
  InterfaceLocks locks;
  // Signed out since the check started: the rows show the library without sign-in.
  if (Interface::IsStopping() || Interface::loggedInUserName.empty()) return;
  const auto found = Interface::games.find(name);
  if (found == Interface::games.end()) return;
  Game_t& row = found->second;

  std::uint32_t serverVersion = 0;
  if (!ok || !ReadFetchedVersionFile(path, &serverVersion)) {
    // A version file that is not one (short, long, an error page) counts as a failed check: the installed
    // version stays playable rather than waiting for ever on "checking".
    if (ok) Log("The server's version file for " + name + " is not 4 bytes; the version was not checked.");
    HideIfThere(row.progressBar);
    SetRowStatus(row, Translate("ErrorCheckingForUpdates"));
    OfferInstalledGame(row);
    return;
  }

  SetInstallHandler(row, serverVersion);
  std::uint32_t installedVersion = 0;
  if (!ReadInstalledVersion(row.name, &installedVersion)) {
    ShowIfThere(row.installGameButton);
  } else if (installedVersion < serverVersion) {
    Interface::downloadQueue.push_back(GameJob(row, DownloadUpdate, serverVersion, false));
    SetRowStatus(row, Translate("WaitingForAnotherUpdate"));
  } else {
    HideIfThere(row.progressBar);
    SetRowStatus(row, TranslateWithTitle("GameIsUpToDate", row.title));
    ShowIfThere(row.playButton);
    Interface::LaunchIfRequested(row);
  }
}

}  // namespace

void Interface::RequestOwnedGames() {
  InstallOwnershipEvents();
  // The session of this request, taken while the caller holds the interface locks.
  std::uint8_t session[64];
  std::memcpy(session, sessionID, sizeof session);
  NetworkPacketFactory factory = [session](const SharedPointer<NetworkConnection>& connection) {
    auto* packet = new NetworkPacketOwnsGames(NetworkConnection::RequestCreateInfo(connection));
    std::memcpy(packet->SessionID, session, sizeof packet->SessionID);
    return SharedPointer<NetworkPacket>(packet);
  };
  // None: the answer itself reports (NetworkPacketGameIDs or error code 13).
  ConnectionResultCallback onResult = [](EConnectionError error, NetworkPacketInfo_t*) {
    if (error != EConnectionError::None) OnOwnedGamesLoaded(false);
  };
  if (!LoginServerRequest(std::move(factory), std::move(onResult), nullptr)) OnOwnedGamesLoaded(false);
}

void Interface::AddOwnedGame(unsigned productId) {
  InterfaceLocks locks;
  // An answer that arrives after a sign-out owns nothing.
  if (loggedInUserName.empty()) return;
  ownedGames.insert(productId);
}

void Interface::OnOwnedGamesLoaded(bool ok) {
  InterfaceLocks locks;
  if (IsStopping() || loggedInUserName.empty()) return;
  for (auto& [key, row] : games) {
    if (!ok) {
      SetRowStatus(row, Translate("ErrorCheckingForUpdates"));
      continue;
    }
    const bool installed = IsGameInstalled(row.name);
    if (IsRowOwned(row)) {
      CreateGameFolders(row.name);
      const std::string name = row.name;
      ++detachedThreads;
      DownloadFileAsync(row.versionUrl, GameFolder(row.name) + "newversion.dat",
                        [name](bool downloaded, const std::string& path) {
                          OnGameVersionDownloaded(name, downloaded, path);
                          --Interface::detachedThreads;
                        });
    } else if (!installed) {
      SetRowStatus(row, TranslateWithTitle(steamLinked ? "GameNotInstalledAndNotOwned"
                                                       : "GameNotInstalledAndNotOwnedSteamNotLinked",
                                           row.title));
    } else {
      SetRowStatus(row, TranslateWithTitle(steamLinked ? "CannotCheckForUpdatesWhenNotOwned"
                                                       : "CannotCheckForUpdatesWhenNotOwnedSteamNotLinked",
                                           row.title));
      ShowIfThere(row.playButton);
      LaunchIfRequested(row);
    }
  }
}
