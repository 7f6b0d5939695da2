// Operations of the account, the game library and the download engine that the screens call but that are not
// built yet. Each says so in the debug log and changes nothing: no sign-in, page, game start or download is
// pretended. The parts that build them take their entries out of this file.
#include <atomic>
#include <string>

#include "app/globals.h"
#include "foundation/log.h"
#include "interface/interface.h"
#include "launcher/download_job.h"
#include "launcher/game.h"

namespace {

void NotBuilt(const std::string& what) { Log(what + ": not built yet."); }

}  // namespace

// ---- Account ---------------------------------------------------------------------------------------------------

std::string Interface::loggedInUserName;

void Interface::LoginWithPassword() { NotBuilt("Sign-in with user name and password"); }
void Interface::LoginWithTwoFactorCode() { NotBuilt("Sign-in with a two-factor code"); }
void Interface::StartWebsiteLogin(const std::u16string&) { NotBuilt("Sign-in through the browser"); }
void Interface::StartSteamAuthentication(int mode) {
  NotBuilt("Steam authentication (mode " + std::to_string(mode) + ")");
}
void Interface::RegisterSteamAccount() { NotBuilt("Registration of a Steam account"); }
void Interface::ChangeOfflinePassword() { NotBuilt("Change of the offline password"); }
void Interface::DeleteSteamAccount() { NotBuilt("Deletion of the account"); }
void Interface::Logout() { NotBuilt("Sign-out"); }
bool Interface::StartKeepAlive() {
  NotBuilt("Keep-alive");
  return false;
}

// ---- Game library ----------------------------------------------------------------------------------------------

void Interface::StartNewsThread(Game_t& row) { NotBuilt("News of " + row.name); }
void Interface::LaunchIfRequested(Game_t& row) {
  if (!LaunchGameId.empty()) NotBuilt("Start of " + row.name + " by shortcut");
}
void Interface::RequestOwnedGames() { NotBuilt("Ownership and version check"); }
void Interface::ShowGameMenu(const VECTOR4<int, int, int, int>&) { NotBuilt("Game menu"); }
void Interface::OnMirrorFileDownloaded(bool ok, const std::string&) {
  NotBuilt(std::string("Launcher version check (mirror file ") + (ok ? "downloaded)" : "not downloaded)"));
}
void LaunchGame(const std::u16string&, const std::u16string&) { NotBuilt("Signature check and game start"); }

// ---- Download engine -------------------------------------------------------------------------------------------

// Nothing can make a Downloader yet, so no job ever runs.
bool ActiveDownloadProgress(std::string*, DownloadProgress_t*) { return false; }
bool DownloadSlotFree() { return true; }
bool StartDownloadJob(const DownloadJob_t& job) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) NotBuilt("Download engine (the job for \"" + job.gameName + "\" stays queued)");
  return false;
}
