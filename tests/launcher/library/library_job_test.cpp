// The game library through the launcher's screens against the login server and the download host: the update,
// repair and uninstall of Gravelon, installs, failed jobs and Try again, links planted where jobs and the game menu
// write, the queue, the start by shortcut, the launcher's own update. Jobs run on the engine's threads while the test
// thread runs the frames.
#include "tests/launcher/library/library_fixture.h"

namespace library_test {
namespace {

const std::string gravelon = kGravelon;
const std::string publicTest = kPublicTest;

// No GPU: the jobs' threads run beside frames that are laid out and recorded but not drawn (a drawing driver
// brings threads of its own that the race checks cannot see into).
class LibraryJobTest : public LibraryTest {
 protected:
  LibraryJobTest() { backend_ = platform::d3d11::Backend::Recording; }
};

TEST_F(LibraryJobTest, UpdatesAnInstalledGameByItselfAndRemovesWhatTheNewListDropped) {
  InstallDirectly(gravelon, 1);
  WriteAll("Games/Gravelon/data/settings.xml", "<settings/>");  // the game's own, in no list
  Build_t two = DefaultBuild(2);
  two.files.erase("readme.txt");
  two.list.replace(two.list.find("<file name=\"readme.txt\"/>"), 25, "");
  WriteGameBuild(2, two);
  Reload();

  StartLauncher();
  SignIn(kOwner);
  EXPECT_EQ(Status(gravelon), Translate("CheckingForUpdates"));
  ASSERT_TRUE(WaitFor([] { return InstalledAs(kGravelon, 2) && Shown(Row(kGravelon).playButton); }));
  ASSERT_TRUE(WaitFor([] { return Status(kGravelon) == WithTitle("GameIsUpToDate", kGravelon); }));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/a.txt"), "alpha of version 2");
  EXPECT_FALSE(fs::exists("Games/Gravelon/readme.txt"));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/settings.xml"), "<settings/>");
  EXPECT_FALSE(Shown(Row(gravelon).installGameButton));
  EXPECT_FALSE(Shown(Row(gravelon).playOldVersionButton));
}

TEST_F(LibraryJobTest, ServerVersionDecidesBetweenUpToDateAndUpdate) {
  const struct {
    std::uint32_t installed, server;
    bool update;
  } cases[] = {{1, 1, false}, {3, 1, false}, {0xFFFFFFFFu, 1, false}, {1, 7, true}};
  StartLauncher();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.installed) + " installed, " + std::to_string(c.server) + " on the server");
    InstallDirectly(gravelon, 1);
    WriteAll("Games/Gravelon/version.dat", VersionBytes(c.installed));
    host_->SetVersion("games/gravelon/version.dat", c.server);
    host_->ClearRequests();
    SignIn(kOwner);
    if (c.update) {
      // Version 7 has no build: the queued update fails at its list and offers the installed version.
      ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).tryAgainButton); }));
      EXPECT_TRUE(Requested("games/gravelon/7/info.xml"));
      EXPECT_EQ(Status(gravelon), ReplaceEvery(Translate("UpdateErrorUnknown"), "#Error", "1"));
      EXPECT_TRUE(Shown(Row(gravelon).playOldVersionButton));
      EXPECT_TRUE(InstalledAs(gravelon, c.installed));
    } else {
      ASSERT_TRUE(WaitFor([] { return Status(kGravelon) == WithTitle("GameIsUpToDate", kGravelon); }));
      EXPECT_TRUE(Shown(Row(gravelon).playButton));
      EXPECT_FALSE(Shown(Row(gravelon).installGameButton));
      Settle();
      RunFrame();
      EXPECT_FALSE(Requested("games/gravelon/" + std::to_string(c.server) + "/info.xml"));
    }
  }
}

TEST_F(LibraryJobTest, RepairFetchesDamagedFilesAndRunsTheListsProgramsAgain) {
  InstallDirectly(gravelon, 1);
  StartLauncher();
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  WriteAll("Games/Gravelon/data/a.txt", "damaged");
  fs::remove("Games/Gravelon/lang/en.pak");
  host_->ClearRequests();

  OpenGameMenu();
  ClickMenuEntry("GamesMenu.Repair");
  EXPECT_FALSE(Shown(Row(gravelon).playButton));
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  EXPECT_EQ(Status(gravelon), WithTitle("GameIsUpToDate", gravelon));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/a.txt"), Served(1, "data/a.txt"));
  EXPECT_EQ(ReadAll("Games/Gravelon/lang/en.pak"), Served(1, "lang/en.pak"));
  // Only what was damaged or missing came again; the present program ran all the same.
  EXPECT_EQ(RequestCount("games/gravelon/1/data/a.txt"), 1u);
  EXPECT_EQ(RequestCount("games/gravelon/1/data/b.bin"), 0u);
  EXPECT_EQ(Lines("stand-in-game.log"), (std::vector<std::string>{"Setup.exe\t--install"}));
  EXPECT_TRUE(InstalledAs(gravelon, 1));
}

TEST_F(LibraryJobTest, UninstallLeavesAloneWhatALinkInTheGameFolderLeadsTo) {
  InstallDirectly(gravelon, 1);
  // A folder of the game replaced by a link to one outside that holds a file of a listed name.
  WriteAll("outside/en.pak", "not the game's");
  fs::remove_all("Games/Gravelon/lang");
  fs::create_directory_symlink(fs::absolute("outside"), "Games/Gravelon/lang");
  StartLauncher();
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  AnswerBoxesWith(IDYES);
  OpenGameMenu();
  ClickMenuEntry("GamesMenu.Uninstall");
  EXPECT_EQ(ReadAll("outside/en.pak"), "not the game's");
  EXPECT_FALSE(fs::exists("Games/Gravelon/data/a.txt"));
  EXPECT_FALSE(fs::exists("Games/Gravelon/version.dat"));
  EXPECT_TRUE(Shown(Row(gravelon).installGameButton));
}

// A link planted in place of a folder that a job or the game menu writes in, leading to a folder outside.
enum class LinkAction { Repair, Update, ResetSettings, Uninstall };
struct PlantedLink {
  const char* name;
  const char* link;
  LinkAction action;
  std::uint32_t version;  // installed and announced by the server; an update fetches the next one
  int error;              // what the job reports (0 for the menu's actions, which report nothing)
};

void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }

class PlantedLinkTest : public LibraryJobTest, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinkTest, NothingOutsideChangesAndNoJobReportsSuccess) {
  const PlantedLink& c = GetParam();
  InstallDirectly(gravelon, 1);
  // Files of the names a job or the menu would write, replace, delete or move, and some of no name of the game.
  WriteAll("outside/readme.txt", "readme, not the game's");
  WriteAll("outside/a.txt", "alpha, not the game's");
  WriteAll("outside/b.bin", "beta, not the game's");
  WriteAll("outside/info.xml", "<files/>");
  WriteAll("outside/settings.xml", "<settings/>");
  WriteAll("outside/unrelated.txt", "not the game's");
  for (int slot = 0; slot < 4; ++slot) WriteAll("outside/slot" + std::to_string(slot), "a worker's name");
  const std::map<std::string, std::string> before = test_support::FolderSnapshot("outside");
  if (c.version != 1) {
    WriteAll("Games/Gravelon/version.dat", VersionBytes(c.version));
    host_->SetVersion("games/gravelon/version.dat", c.version);
  }
  if (c.action == LinkAction::Update) {
    // The next version changes data/a.txt and drops data/b.bin: a move into data/ and a removal from it.
    Build_t next = DefaultBuild(c.version + 1);
    next.list.replace(next.list.find("<file name=\"b.bin\"/>"), 20, "");
    WriteGameBuild(c.version + 1, next);
    Reload();
  }
  if (c.action == LinkAction::Repair) WriteAll("Games/Gravelon/data/a.txt", "damaged");  // fetched again
  fs::remove_all(c.link);
  fs::create_directories(fs::path(c.link).parent_path());
  fs::create_directory_symlink(fs::absolute("outside"), c.link);

  StartLauncher();
  SignIn(kOwner);
  auto jobEnded = [] {
    return Shown(Row(kGravelon).tryAgainButton) ||
           (Status(kGravelon) == WithTitle("GameIsUpToDate", kGravelon) && Interface::downloadQueue.empty() &&
            !Interface::activeDownloader);
  };
  ASSERT_TRUE(WaitFor(jobEnded));
  if (c.action != LinkAction::Update) {
    AnswerBoxesWith(IDYES);
    OpenGameMenu();
    const char* entry = c.action == LinkAction::Repair          ? "GamesMenu.Repair"
                        : c.action == LinkAction::ResetSettings ? "GamesMenu.ResetSettings"
                                                                : "GamesMenu.Uninstall";
    ClickMenuEntry(entry);
    if (c.action == LinkAction::Repair) {
      ASSERT_TRUE(WaitFor(jobEnded));
    }
  }

  EXPECT_EQ(test_support::FolderSnapshot("outside"), before);
  EXPECT_TRUE(fs::is_symlink(c.link));
  if (c.error == DownloadErrorMove) {
    EXPECT_EQ(Status(gravelon), Translate("UpdateErrorGameRunning"));
  } else if (c.error != 0) {
    const char* key = c.action == LinkAction::Update ? "UpdateErrorUnknown" : "RepairErrorUnknown";
    EXPECT_EQ(Status(gravelon), ReplaceEvery(Translate(key), "#Error", std::to_string(c.error)));
  }
  EXPECT_EQ(Shown(Row(gravelon).tryAgainButton), c.error != 0);
  if (c.action != LinkAction::Uninstall) {
    EXPECT_TRUE(InstalledAs(gravelon, c.version));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedLinkTest,
    ::testing::Values(
        // The list is written through it, and what lies outside is compared, deleted and moved into the game.
        PlantedLink{"StagingFolder", "Downloads/Games/Gravelon/1", LinkAction::Repair, 1, DownloadErrorList},
        PlantedLink{"StagingSubFolder", "Downloads/Games/Gravelon/1/data", LinkAction::Repair, 1, DownloadErrorFile},
        PlantedLink{"IncomingFolder", "Downloads/Games/Gravelon/1.incoming", LinkAction::Repair, 1,
                    DownloadErrorFile},
        // A list that is not there: its clean-up deletes the staged list.
        PlantedLink{"StagingFolderOfAMissingList", "Downloads/Games/Gravelon/9", LinkAction::Repair, 9,
                    DownloadErrorList},
        // The moves into the game folder and the removal of obsolete files.
        PlantedLink{"GameSubFolderOnUpdate", "Games/Gravelon/data", LinkAction::Update, 1, DownloadErrorMove},
        PlantedLink{"GameSubFolderOnUninstall", "Games/Gravelon/data", LinkAction::Uninstall, 1, 0},
        PlantedLink{"GameSubFolderOnResetSettings", "Games/Gravelon/data", LinkAction::ResetSettings, 1, 0}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.name); });

TEST_F(LibraryJobTest, UninstallAsksAndRemovesOnlyTheListedFiles) {
  InstallDirectly(gravelon, 1);
  WriteAll("Games/Gravelon/data/settings.xml", "<settings/>");
  WriteAll("Games/Gravelon/Screenshots/shot.png", "picture");
  WriteAll("Games/Gravelon/newversion.dat", VersionBytes(1));
  StartLauncher();
  ASSERT_TRUE(CreateGameShortcut(u"Gravelon", u"Gravelon", u"Gravelon.exe"));
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));

  // No: nothing changes.
  AnswerBoxesWith(IDNO);
  OpenGameMenu();
  ClickMenuEntry("GamesMenu.Uninstall");
  const auto boxes = platform::window::testing::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Utf8ToUtf16(WithTitle("GamesMenu.UninstallConfirm", gravelon)));
  EXPECT_EQ(boxes[0].caption, Utf8ToUtf16(Translate("GamesMenu.Uninstall")));
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_TRUE(Shown(Row(gravelon).playButton));
  for (const std::string& rel : InstalledFiles()) EXPECT_TRUE(fs::exists("Games/Gravelon/" + rel)) << rel;
  EXPECT_TRUE(InstalledAs(gravelon, 1));

  // Yes: the listed files and the version files go; folders, the game's settings and screenshots stay.
  AnswerBoxesWith(IDYES);
  OpenGameMenu();
  ClickMenuEntry("GamesMenu.Uninstall");
  for (const std::string& rel : InstalledFiles()) EXPECT_FALSE(fs::exists("Games/Gravelon/" + rel)) << rel;
  for (const char* gone : {"info.xml", "version.dat", "newversion.dat"})
    EXPECT_FALSE(fs::exists(fs::path("Games/Gravelon") / gone)) << gone;
  EXPECT_EQ(ReadAll("Games/Gravelon/data/settings.xml"), "<settings/>");
  EXPECT_EQ(ReadAll("Games/Gravelon/Screenshots/shot.png"), "picture");
  EXPECT_TRUE(fs::is_directory("Games/Gravelon/lang"));
  EXPECT_FALSE(Shown(Row(gravelon).playButton));
  EXPECT_TRUE(Shown(Row(gravelon).installGameButton));
  EXPECT_EQ(Status(gravelon), WithTitle("GameNotInstalled", gravelon));
  EXPECT_FALSE(fs::exists(ShortcutOf(folder_, "Gravelon")));

  // Install is offered again, and installs.
  Click(Row(gravelon).installGameButton.Get());
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  EXPECT_TRUE(InstalledAs(gravelon, 1));
}

TEST_F(LibraryJobTest, FailedJobsTellWhatFailedAndTryAgainRepeatsThem) {
  StartLauncher();

  // An update whose files cannot be moved (the game runs): the installed version stays playable.
  InstallDirectly(gravelon, 1);
  WriteGameBuild(2, DefaultBuild(2));
  Reload();
  platform::testing::SetMoveFileFailure([](const std::string&, const std::string& to) {
    return to.find("Games/Gravelon/data/a.txt") != std::string::npos;
  });
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).tryAgainButton); }));
  EXPECT_EQ(Status(gravelon), Translate("UpdateErrorGameRunning"));
  EXPECT_TRUE(Shown(Row(gravelon).playOldVersionButton));
  EXPECT_FALSE(Shown(Row(gravelon).playButton));
  EXPECT_TRUE(InstalledAs(gravelon, 1));

  // Try again once the game has ended: the update completes.
  platform::testing::SetMoveFileFailure(nullptr);
  Click(Row(gravelon).tryAgainButton.Get());
  EXPECT_FALSE(Shown(Row(gravelon).tryAgainButton));
  EXPECT_FALSE(Shown(Row(gravelon).playOldVersionButton));
  ASSERT_TRUE(WaitFor([] { return InstalledAs(kGravelon, 2) && Shown(Row(kGravelon).playButton); }));
  EXPECT_EQ(Status(gravelon), WithTitle("GameIsUpToDate", gravelon));

  // A repair that fails: Play sits above Try again; Try again puts it back in its place.
  host_->CorruptFile("games/gravelon/2/data/a.txt", -1);
  WriteAll("Games/Gravelon/data/a.txt", "damaged");
  OpenGameMenu();
  ClickMenuEntry("GamesMenu.Repair");
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).tryAgainButton); }));
  EXPECT_EQ(Status(gravelon), ReplaceEvery(Translate("RepairErrorUnknown"), "#Error", "3"));
  ASSERT_TRUE(Shown(Row(gravelon).playButton));
  const int tryAgainHeight = Row(gravelon).tryAgainButton->GetPixelSize().y;
  EXPECT_GT(tryAgainHeight, 0);
  EXPECT_EQ(Row(gravelon).playButton->GetPixelOffset(), (VECTOR2<int, int>{0, -tryAgainHeight}));
  RunFrame();
  EXPECT_LE(Row(gravelon).playButton->pixelPosition.y + Row(gravelon).playButton->pixelSize.y,
            Row(gravelon).tryAgainButton->pixelPosition.y);
  EXPECT_FALSE(Shown(Row(gravelon).playOldVersionButton));
  host_->CorruptFile("games/gravelon/2/data/a.txt", 0);
  Click(Row(gravelon).tryAgainButton.Get());
  EXPECT_FALSE(Shown(Row(gravelon).playButton));
  EXPECT_EQ(Row(gravelon).playButton->GetPixelOffset(), (VECTOR2<int, int>{0, 0}));
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/a.txt"), Served(2, "data/a.txt"));
}

TEST_F(LibraryJobTest, InstallFailuresOfferTryAgainAlone) {
  // The server names a version it has no build of: the list is missing (1). A move that fails during an install
  // reads as the repair's text.
  const struct {
    const char* what;
    bool listMissing;
    std::string status;
  } cases[] = {
      {"list missing", true, ReplaceEvery(Translate("InstallErrorUnknown"), "#Error", "1")},
      {"move failed", false, Translate("RepairErrorGameRunning")},
  };
  StartLauncher();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->SetVersion("games/gravelon/version.dat", c.listMissing ? 9 : 1);
    std::function<bool(const std::string&, const std::string&)> failMove;
    if (!c.listMissing)
      failMove = [](const std::string&, const std::string& to) {
        return to.find("Games/Gravelon/readme.txt") != std::string::npos;
      };
    platform::testing::SetMoveFileFailure(failMove);
    SignIn(kOwner);
    ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).installGameButton); }));
    Click(Row(gravelon).installGameButton.Get());
    ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).tryAgainButton); }));
    EXPECT_EQ(Status(gravelon), c.status);
    EXPECT_FALSE(Shown(Row(gravelon).playButton));
    EXPECT_FALSE(Shown(Row(gravelon).playOldVersionButton));
    EXPECT_FALSE(Shown(Row(gravelon).installGameButton));
    EXPECT_FALSE(InstalledAs(gravelon, 1));
    platform::testing::SetMoveFileFailure(nullptr);
    {
      InterfaceLocks locks;
      Row(gravelon).tryAgainButton->Hide();
    }
  }
}

TEST_F(LibraryJobTest, TryAgainTwiceQueuesTwoJobsAndTheSecondFindsEverythingPresent) {
  StartLauncher();
  host_->CorruptFile("games/gravelon/1/data/a.txt", -1);
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).installGameButton); }));
  Click(Row(gravelon).installGameButton.Get());
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).tryAgainButton); }));
  EXPECT_EQ(Status(gravelon), ReplaceEvery(Translate("InstallErrorUnknown"), "#Error", "3"));
  host_->CorruptFile("games/gravelon/1/data/a.txt", 0);
  host_->ClearRequests();

  // Two clicks before a frame starts a job: two identical jobs.
  {
    LOCK interfaceLock(&InterfaceMutex);
    const VECTOR2<int, int> at = CentreOf(Row(gravelon).tryAgainButton.Get());
    for (int i = 0; i < 2; ++i) {
      Interface::OnMouseMove(at);
      Interface::OnLeftButtonDown(at);
      Interface::OnLeftButtonUp(at);
      Row(gravelon).tryAgainButton->Show();  // as it still is on screen until the frame
    }
    ASSERT_EQ(Interface::downloadQueue.size(), 2u);
    Row(gravelon).tryAgainButton->Hide();
  }
  ASSERT_TRUE(WaitFor([] { return Interface::downloadQueue.empty() && !Interface::activeDownloader; }));
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  EXPECT_TRUE(InstalledAs(gravelon, 1));
  // The first job fetched what the failed one had not verified; the second only its list.
  EXPECT_EQ(RequestCount("games/gravelon/1/info.xml"), 2u);
  EXPECT_EQ(RequestCount("games/gravelon/1/data/a.txt"), 1u);
  EXPECT_EQ(RequestCount("games/gravelon/1/Gravelon.exe"), 0u);
}

TEST_F(LibraryJobTest, AQueuedJobStartsOnlyAfterTheRunningOneHasEnded) {
  StartLauncher();
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] {
    return Shown(Row(kGravelon).installGameButton) && Shown(Row(kPublicTest).installGameButton);
  }));
  host_->HoldFiles(true);
  Click(Row(gravelon).installGameButton.Get());
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).progressBar); }));
  {
    InterfaceLocks locks;
    Interface::SelectGame(publicTest);
  }
  Click(Row(publicTest).installGameButton.Get());
  EXPECT_EQ(Status(publicTest), Translate("WaitingForAnotherUpdate"));
  for (int i = 0; i < 20; ++i) RunFrame();
  {
    InterfaceLocks locks;
    ASSERT_TRUE(Interface::activeDownloader);
    EXPECT_EQ(Interface::activeDownloader->gameName, gravelon);
    EXPECT_EQ(Interface::downloadQueue.size(), 1u);
    EXPECT_FALSE(Shown(Row(publicTest).progressBar));
  }
  host_->HoldFiles(false);
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton) && Shown(Row(kPublicTest).playButton); }));
  EXPECT_TRUE(InstalledAs(gravelon, 1));
  EXPECT_TRUE(InstalledAs(publicTest, 1));
  EXPECT_EQ(Lines("stand-in-game.log").size(), 2u);  // each install ran the list's program
}

TEST_F(LibraryJobTest, StartByShortcutStartsTheGameOnceItIsUpToDateThenQuits) {
  InstallDirectly(gravelon, 1);
  LaunchGameId = u"Gravelon";
  StartLauncher();
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return QuitState.load() == 2; }, false));
  EXPECT_TRUE(LaunchGameId.empty());
  ASSERT_TRUE(WaitForLogLines("Games/Gravelon", 1));
  EXPECT_EQ(Lines("Games/Gravelon/stand-in-game.log"),
            (std::vector<std::string>{"Games/Gravelon/Gravelon.exe\t--lang\ten\t--login"}));
}

TEST_F(LibraryJobTest, StartByShortcutWaitsForTheUpdate) {
  InstallDirectly(publicTest, 1);
  WriteGameBuild(2, DefaultBuild(2));
  Reload();
  host_->SetVersion("games/gravelon/version.dat", 1);
  LaunchGameId = u"Gravelon (public test)";
  StartLauncher();
  SignIn(kOwner);
  // The public-test edition is shown, and is started once its update is in place.
  EXPECT_TRUE(IsShown(Row(publicTest).page.Get()));
  ASSERT_TRUE(WaitFor([] { return QuitState.load() == 2; }));
  EXPECT_TRUE(InstalledAs(publicTest, 2));
  ASSERT_TRUE(WaitForLogLines("Games/Gravelon (public test)", 1));
  EXPECT_EQ(Lines("Games/Gravelon (public test)/stand-in-game.log"),
            (std::vector<std::string>{"Games/Gravelon (public test)/Gravelon.exe\t--lang\ten\t--login"}));
  EXPECT_FALSE(fs::exists("Games/Gravelon/stand-in-game.log"));
}

TEST_F(LibraryJobTest, StartByShortcutWithoutSignInAndForAnUnknownName) {
  InstallDirectly(gravelon, 1);
  StartLauncher();
  // A name of no row: nothing starts, the launcher stays.
  LaunchGameId = u"Gravelon Classic";
  ContinueWithoutSignIn();
  EXPECT_EQ(QuitState.load(), 0);
  EXPECT_TRUE(IsShown(Row(gravelon).page.Get()));
  EXPECT_TRUE(Shown(Row(gravelon).playButton));
  EXPECT_EQ(LaunchGameId, u"Gravelon Classic");
  // Without a sign-in an installed game starts at once, without the session.
  LaunchGameId = u"Gravelon";
  ContinueWithoutSignIn();
  EXPECT_EQ(QuitState.load(), 2);
  ASSERT_TRUE(WaitForLogLines("Games/Gravelon", 1));
  EXPECT_EQ(Lines("Games/Gravelon/stand-in-game.log"),
            (std::vector<std::string>{"Games/Gravelon/Gravelon.exe\t--lang\ten"}));
}

// ---- The launcher's own update ----------------------------------------------------------------------------------

Build_t LauncherBuild() {
  Build_t build;
  build.files["Quillop.exe"] = *LibraryTest::StandIn();
  build.files["Launcher.exe"] = *LibraryTest::StandIn() + "new launcher";
  build.files["data/new.txt"] = "new in the launcher";
  return build;
}

TEST_F(LibraryJobTest, NewerLauncherIsStagedThenQuillopStartsWithItsVersionAndTheLauncherQuits) {
  WriteBuild("launcher", 786468, LauncherBuild());
  Reload();
  AppId = 480;
  host_->HoldFiles(true);
  Start();
  // The job's progress shows in the launcher-update box, never its initial text.
  ASSERT_TRUE(WaitFor([] {
    return Shown(Interface::launcherUpdateBox) &&
           TextOf(Interface::launcherUpdateText.Get()).find(Translate("DownloaderFiles")) != std::string::npos;
  }));
  EXPECT_TRUE(Shown(Interface::launcherUpdateProgressBar));
  host_->HoldFiles(false);

  ASSERT_TRUE(WaitFor([] { return QuitState.load() == 1; }));
  ASSERT_TRUE(WaitForLogLines(".", 1));
  // Started in the launcher's folder with the staged version and the app id, in the form Quillop reads.
  EXPECT_EQ(Lines("stand-in-game.log"), (std::vector<std::string>{"Quillop.exe\t--version\t786468\t--appid\t480"}));
  const std::string staging = "Downloads/Launcher/786468/";
  EXPECT_EQ(ReadAll("Quillop.exe"), host_->ServedFile("launcher/786468/Quillop.exe"));
  EXPECT_FALSE(fs::exists(staging + "Quillop.exe"));
  EXPECT_EQ(ReadAll(staging + "Launcher.exe"), host_->ServedFile("launcher/786468/Launcher.exe"));
  EXPECT_EQ(ReadAll(staging + "data/new.txt"), "new in the launcher");
  EXPECT_FALSE(fs::exists("data/new.txt"));  // Quillop's work, not the launcher's
  EXPECT_EQ(ReadAll("newversion.dat"), VersionBytes(786468));
  // No sign-in with the old launcher.
  EXPECT_FALSE(Requested("en"));
}

TEST_F(LibraryJobTest, LauncherStillOlderAfterItsUpdateReportsItOnceAndTriesAgainOnlyAtTheNextStart) {
  WriteBuild("launcher", 786468, LauncherBuild());
  Reload();
  AnswerBoxesWith(IDOK);
  const std::string list = "launcher/786468/info.xml";
  auto restart = [&] {
    Interface::Shutdown();
    started_ = false;
    WaitForDetachedThreads();
    ResetInterfaceState();
    ResetLibraryState();
    QuitState = 0;
    host_->ClearRequests();
  };

  // The update runs and hands over to Quillop, which starts the launcher again: still this old one.
  Start();
  ASSERT_TRUE(WaitFor([] { return QuitState.load() == 1; }));
  ASSERT_TRUE(WaitForLogLines(".", 1));
  restart();

  // Right after the hand-back: one box, no second update, the sign-in goes on with the old launcher.
  StartLauncher();
  const auto boxes = platform::window::testing::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Utf8ToUtf16(ReplaceEvery(Translate("UpdateErrorUnknown"), "#Error", "4")));
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_FALSE(Requested(list));
  EXPECT_EQ(QuitState.load(), 0);
  EXPECT_EQ(Lines("stand-in-game.log").size(), 1u);  // Quillop was not started again
  EXPECT_FALSE(fs::exists("data/selfupdate.dat"));
  restart();

  // The start after that tries the update again.
  Start();
  ASSERT_TRUE(WaitFor([] { return QuitState.load() == 1; }));
  EXPECT_TRUE(Requested(list));
  EXPECT_EQ(platform::window::testing::ShownMessageBoxes().size(), 1u);
}

TEST_F(LibraryJobTest, LauncherVersionIsComparedAsUnsigned) {
  // 786467 is the launcher's own; 0xFFFFFFFF is newer, but has no build: the job fails with its list (1), the user
  // is told, and the sign-in goes on with the old launcher.
  const struct {
    std::uint32_t server;
    bool update;
  } cases[] = {{786467, false}, {786466, false}, {0xFFFFFFFFu, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    host_->SetVersion("launcher/version.dat", c.server);
    host_->ClearRequests();
    AnswerBoxesWith(IDOK);
    const std::size_t earlier = platform::window::testing::ShownMessageBoxes().size();
    StartLauncher();
    auto boxes = platform::window::testing::ShownMessageBoxes();
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(earlier));
    if (c.update) {
      EXPECT_TRUE(Requested("launcher/4294967295/info.xml"));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, Utf8ToUtf16(ReplaceEvery(Translate("UpdateErrorUnknown"), "#Error", "1")));
      EXPECT_EQ(boxes[0].caption, Utf8ToUtf16(Translate("Error")));
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    } else {
      EXPECT_TRUE(boxes.empty());
      for (const std::string& request : host_->Requests()) EXPECT_EQ(request.find("launcher/7"), std::string::npos);
    }
    EXPECT_EQ(QuitState.load(), 0);
    {
      InterfaceLocks locks;
      EXPECT_FALSE(Interface::activeDownloader);
      EXPECT_TRUE(Interface::downloadQueue.empty());
    }
    Interface::Shutdown();
    started_ = false;
    WaitForDetachedThreads();
    ResetInterfaceState();
    ResetLibraryState();
  }
}

TEST_F(LibraryJobTest, LauncherUpdateWithAnUntrustedProgramIsRefusedWithItsCheckResult) {
  WriteBuild("launcher", 786468, LauncherBuild());
  const services::Identity otherCA = services::MakeCA("Not trusted", 1);
  const services::Identity otherSigner =
      services::IssueCertificate(otherCA, "Other signer", "", services::CertificatePurpose::CodeSigning, 1);
  services::DownloadHost untrusted(certificates_->server, otherSigner);
  std::string error;
  ASSERT_TRUE(untrusted.Load(content_.string(), &error)) << error;
  ASSERT_TRUE(untrusted.Start("127.0.0.1", 0, &error)) << error;
  HostSettings_t hosts = GetHostSettings();
  hosts.download = hosts.news = {"localhost", untrusted.Port()};
  SetHostSettings(hosts);
  AnswerBoxesWith(IDOK);

  Start();
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> requests = untrusted.Requests();
    return std::find(requests.begin(), requests.end(), "en") != requests.end();
  }));
  const auto boxes = platform::window::testing::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            Utf8ToUtf16(ReplaceEvery(Translate("UpdateErrorUnknown"), "#Error", "5 - ffffffff800b0109")));
  EXPECT_EQ(QuitState.load(), 0);
  EXPECT_FALSE(fs::exists("Quillop.exe"));
  EXPECT_TRUE(Lines("stand-in-game.log").empty());
  Settle();
  untrusted.Stop();
}

}  // namespace
}  // namespace library_test
