// The game library drawn on the offscreen back end: the install of Gravelon from nothing through its page, the
// owned-games answer shaping the rows, the launcher's version check and mirror file, Play with good and bad
// signatures, the game menu, the start-menu entries, and the texts of results.
#include "platform/kernel/command_line.h"
#include "platform/system_testing.h"
#include "tests/launcher/library/library_fixture.h"

namespace library_test {
namespace {

// String copies of the two edition names, used as row keys throughout; the public-test edition
// lives in the folder "Gravelon (public test)", as the later Play and shortcut tests show.
const std::string gravelon = kGravelon;
const std::string publicTest = kPublicTest;

// ---- Results and command lines ---------------------------------------------------------------------------------

TEST(LibraryTexts, CheckResultsAreLowerCaseHexadecimal) {
  // Zero gives "0", not an empty text, and there is no prefix or leading zero padding.
  EXPECT_EQ(ToHexWString(0), u"0");
  EXPECT_EQ(ToHexWString(0x800B0100u), u"800b0100");
  EXPECT_EQ(ToHexWString(0xFFFFFFFFu), u"ffffffff");
  EXPECT_EQ(ToHexWString(0x10u), u"10");
  // A job's error: decimal, and a failed check as its 64-bit two's complement.
  EXPECT_EQ(DownloadErrorText(3, 0), "3");
  // A check result of zero leaves only the decimal job code, with no separator.
  EXPECT_EQ(DownloadErrorText(1, 0), "1");
  // The cast makes the value negative, so widening it as signed to 64 bits puts eight f digits in
  // front of the 32-bit pattern.
  EXPECT_EQ(DownloadErrorText(5, static_cast<std::int32_t>(0x800B0109u)), "5 - ffffffff800b0109");
  // A positive check result stays short: hex 10, not padded to sixteen digits.
  EXPECT_EQ(DownloadErrorText(5, 0x10), "5 - 10");
  // The replacement contains the pattern itself, so the search must resume after the inserted
  // text; otherwise it would never end, and each match would grow more than once.
  EXPECT_EQ(ReplaceEvery("#Error and #Error", "#Error", "#Error1"), "#Error1 and #Error1");
}

// Each argument is quoted, appended after a program word, and split back with the platform
// splitter. The list covers an empty word, an inner quote, a trailing backslash, backslashes
// before a quote, a tab and spaces. Any of these can only come back unchanged if quoting doubles
// the backslashes before a quote or before the closing quote.
TEST(LibraryTexts, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::u16string> arguments = {
      u"plain",  u"two words",  u"",  u"quote\"inside",  u"trailing\\",  u"back\\\\\"q",
      u"tab\there",  u"Gravelon (public test)",  u"C:\\a b\\c\\"};
  std::u16string line = u"program";
  for (const std::u16string& argument : arguments) line += u" " + QuoteCommandLineArgument(argument);
  std::vector<std::u16string> split = platform::kernel::SplitCommandLine(line);
  ASSERT_FALSE(split.empty());
  // Drops the program word so that only the quoted arguments are compared.
  split.erase(split.begin());
  EXPECT_EQ(split, arguments);
  // The second argument forces quotes around a word that needs none; without it a plain word stays
  // bare.
  EXPECT_EQ(QuoteCommandLineArgument(u"Gravelon", true), u"\"Gravelon\"");
  EXPECT_EQ(QuoteCommandLineArgument(u"Gravelon"), u"Gravelon");

  std::u16string word;
  // The program path becomes the first word even with spaces and parentheses, so the split gives
  // it back whole before the following options.
  ASSERT_TRUE(QuoteProgramWord(u"Games/Gravelon (public test)/Gravelon.exe", &word));
  EXPECT_EQ(platform::kernel::SplitCommandLine(word + u" --lang en").front(),
            u"Games/Gravelon (public test)/Gravelon.exe");
  // A path holding a quote cannot be written as a program word, so the call reports failure.
  EXPECT_FALSE(QuoteProgramWord(u"a\"b", &word));
}

// Each test runs inside a fresh temporary folder that holds Games/Gravelon and is made the current
// directory, because the version functions take relative paths and a bare game name.
class VersionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ = test_support::NewTempFolder("vornak-versions");
    fs::create_directories(folder_ / "Games" / "Gravelon");
    fs::current_path(folder_);
  }
  void TearDown() override {
    // The old directory is restored before removal, so the folder is no longer current while it is
    // deleted.
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  fs::path previous_, folder_;
};

// The fetched reader accepts only a file of exactly four bytes. The installed reader accepts any
// file of at least four bytes and uses the first four. Installation itself is judged only by the
// file's presence.
TEST_F(VersionFiles, AFetchedVersionIsExactlyFourBytes) {
  const struct {
    const char* what;
    std::string bytes;
    bool present, fetched, installed;
    std::uint32_t value;
  } cases[] = {
      {"four bytes", VersionBytes(786468), true, true, true, 786468},
      {"largest", VersionBytes(0xFFFFFFFFu), true, true, true, 0xFFFFFFFFu},
      {"three bytes", std::string("\0\0\1", 3), true, false, false, 0},
      {"empty", "", true, false, false, 0},
      {"an error page", "<html>Not Found</html>", true, false, true, 0x3C68746Du},
      {"missing", "", false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first, so the "missing" case really has no file and no earlier case's bytes remain.
    fs::remove("Games/Gravelon/version.dat");
    if (c.present) WriteAll("Games/Gravelon/version.dat", c.bytes);
    // Seeded with a value that no case expects, so a success that never wrote the output fails the
    // comparison.
    std::uint32_t value = 7;
    EXPECT_EQ(ReadFetchedVersionFile("Games/Gravelon/version.dat", &value), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(value, c.value);
    }
    value = 7;
    EXPECT_EQ(ReadInstalledVersion("Gravelon", &value), c.installed);
    if (c.installed) {
      EXPECT_EQ(value, c.value);
    }
    // An empty or three-byte file still counts as installed; only the "missing" case does not.
    EXPECT_EQ(IsGameInstalled("Gravelon"), c.present);
  }
}

// ---- Ownership -------------------------------------------------------------------------------------------------

// The whole way on screen, drawn (the screenshots show it downloading and installed).
TEST_F(LibraryTest, InstallsGravelonFromNothingThroughTheInstallButton) {
  // The owner signs in with nothing installed. Install runs the whole download with the host
  // holding the files midway, and the test then checks the files, the folder's leftovers, the
  // setup program's run and the start-menu entry.
  StartLauncher();
  SignIn(kOwner);
  // Right after sign-in the status already reads "not installed", before the ownership answer
  // arrives.
  EXPECT_EQ(Status(gravelon), WithTitle("GameNotInstalled", gravelon));
  // Both editions are owned and not installed: each offers Install for the server's version.
  ASSERT_TRUE(WaitFor([] {
    return Shown(Row(kGravelon).installGameButton) && Shown(Row(kPublicTest).installGameButton);
  }));
  EXPECT_FALSE(Shown(Row(gravelon).playButton));
  // The version check has already stored the server's version, 1, as newversion.dat beside the
  // game.
  EXPECT_EQ(ReadAll("Games/Gravelon/newversion.dat"), VersionBytes(1));

  // The download waits at the host, so that the screen shows it running.
  host_->HoldFiles(true);
  Click(Row(gravelon).installGameButton.Get());
  // The Install button hides at once on the click, before any file arrives.
  EXPECT_FALSE(Shown(Row(gravelon).installGameButton));
  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).progressBar); }));
  // While the host holds the files, the row's status includes the translated "DownloaderFiles"
  // text.
  ASSERT_TRUE(WaitFor([] { return Status(kGravelon).find(Translate("DownloaderFiles")) != std::string::npos; }));
  EXPECT_FALSE(Shown(Row(publicTest).progressBar));  // another row's bar stays hidden
  // Draws a frame so that the screenshot shows the running download.
  RunFrame();
  const std::string downloading = std::string(VORNAK_PROGRAM_DIR) + "/../library_games_downloading.png";
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, downloading)) << downloading;
  host_->HoldFiles(false);

  ASSERT_TRUE(WaitFor([] { return Shown(Row(kGravelon).playButton); }));
  EXPECT_EQ(Status(gravelon), WithTitle("GameIsUpToDate", gravelon));
  EXPECT_FALSE(Shown(Row(gravelon).progressBar));
  EXPECT_FALSE(Shown(Row(gravelon).tryAgainButton));
  // Each installed file matches the server's version-1 content byte for byte.
  for (const std::string& rel : InstalledFiles()) EXPECT_EQ(ReadAll("Games/Gravelon/" + rel), Served(1, rel)) << rel;
  // No lang/fr.pak ends up in the folder, so not every language file is installed.
  EXPECT_FALSE(fs::exists("Games/Gravelon/lang/fr.pak"));
  EXPECT_TRUE(InstalledAs(gravelon, 1));
  // The fetched version file is consumed once the install completes.
  EXPECT_FALSE(fs::exists("Games/Gravelon/newversion.dat"));
  EXPECT_EQ(ReadAll("Games/Gravelon/info.xml"), Served(1, "info.xml"));
  // The list's program ran once, in the launcher's folder.
  EXPECT_EQ(Lines("stand-in-game.log"), (std::vector<std::string>{"Setup.exe\t--install"}));
  // The start-menu entry starts the launcher with this edition.
  const std::string shortcut = ReadAll(ShortcutOf(folder_, Row(gravelon).title));
  // The name needs no quotes here; the shortcut test shows it quoted when it has spaces.
  EXPECT_NE(shortcut.find("Exec=" + (folder_ / "Launcher.exe").string() + " --launch_game Gravelon --shortcut\n"),
            std::string::npos)
      << shortcut;
  // The other edition still offers its install.
  EXPECT_TRUE(Shown(Row(publicTest).installGameButton));
  EXPECT_FALSE(InstalledAs(publicTest, 1));
  {
    InterfaceLocks locks;
    // Once the job has ended, no downloader is left active; the locks guard Interface's shared
    // state while the test thread reads it.
    EXPECT_FALSE(Interface::activeDownloader);
  }
  RunFrame();
  const std::string installed = std::string(VORNAK_PROGRAM_DIR) + "/../library_games_installed.png";
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, installed)) << installed;
}

// Six cases of user and installed state. Not owned gives no Install; installed but not owned still
// plays, but cannot check. The owner gets Install, or, with version 1 installed and served, "up to
// date".
TEST_F(LibraryTest, OwnershipAnswerShapesEveryRow) {
  const struct {
    const char* user;
    bool steamLinked, installed;
    std::string status;  // key; "#game" is the row's title
    bool play, install;
  } cases[] = {
      {kNobody, false, false, "GameNotInstalledAndNotOwnedSteamNotLinked", false, false},
      {kNobody, false, true, "CannotCheckForUpdatesWhenNotOwnedSteamNotLinked", true, false},
      {kLinked, true, false, "GameNotInstalledAndNotOwned", false, false},
      {kLinked, true, true, "CannotCheckForUpdatesWhenNotOwned", true, false},
      {kOwner, false, false, "GameNotInstalled", false, true},
      {kOwner, false, true, "GameIsUpToDate", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + (c.installed ? ", installed" : ", not installed"));
    std::error_code ignored;
    // Each case starts from an empty Games folder, and the error code keeps a missing folder from
    // throwing.
    fs::remove_all("Games", ignored);
    if (c.installed) InstallDirectly(gravelon, 1);
    StartLauncher();
    SignIn(c.user, c.steamLinked);
    const std::string expected = WithTitle(c.status, gravelon);
    ASSERT_TRUE(WaitFor([&] {
      return Status(kGravelon) == expected && Shown(Row(kGravelon).playButton) == c.play &&
             Shown(Row(kGravelon).installGameButton) == c.install;
    })) << Status(gravelon);
    // After the wait succeeds, late work is allowed to finish and a frame is drawn, so the buttons
    // are checked again once nothing can still flip them.
    Settle();
    RunFrame();
    EXPECT_EQ(Shown(Row(gravelon).playButton), c.play);
    EXPECT_EQ(Shown(Row(gravelon).installGameButton), c.install);
    {
      InterfaceLocks locks;
      // Only the owner's answer puts 1001 in the owned set; the other users leave it empty.
      EXPECT_EQ(Interface::ownedGames.count(1001), std::string(c.user) == kOwner ? 1u : 0u);
      EXPECT_TRUE(Interface::downloadQueue.empty());
    }
    // Only owned rows ask for their server version.
    EXPECT_EQ(Requested("games/gravelon/version.dat"), std::string(c.user) == kOwner);
    // Full shutdown and reset between cases, so the next case's StartLauncher and sign-in begin
    // from fresh interface and library state and a clean request log.
    Interface::Shutdown();
    started_ = false;
    WaitForDetachedThreads();
    ResetInterfaceState();
    ResetLibraryState();
    host_->ClearRequests();
  }
}

TEST_F(LibraryTest, UnreachableLoginServerLeavesEveryRowUnchecked) {
  InstallDirectly(gravelon, 1);
  StartLauncher();
  // The login server stops after start but before sign-in, so the ownership request fails.
  login_->Stop();
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] {
    return Status(kGravelon) == Translate("ErrorCheckingForUpdates") &&
           Status(kPublicTest) == Translate("ErrorCheckingForUpdates");
  }));
  Settle();
  RunFrame();
  // Even the installed edition waits for a check: the failed request offers nothing.
  EXPECT_FALSE(Shown(Row(gravelon).playButton));
  EXPECT_FALSE(Shown(Row(gravelon).installGameButton));
  // Without an ownership answer, no row asks the download host for its version.
  EXPECT_FALSE(Requested("games/gravelon/version.dat"));
}

TEST_F(LibraryTest, VersionThatCannotBeFetchedStillLetsTheInstalledGameBePlayed) {
  InstallDirectly(gravelon, 1);
  StartLauncher();
  // Here the download host is down instead, so ownership is known but no version can be fetched.
  host_->Stop();
  SignIn(kOwner);
  ASSERT_TRUE(WaitFor([] { return Status(kGravelon) == Translate("ErrorCheckingForUpdates"); }));
  ASSERT_TRUE(WaitFor([] { return Status(kPublicTest) == Translate("ErrorCheckingForUpdates"); }));
  Settle();
  RunFrame();
  // The installed edition still offers Play even though its version is unchecked; the uninstalled
  // one offers neither Play nor Install.
  EXPECT_TRUE(Shown(Row(gravelon).playButton));
  EXPECT_FALSE(Shown(Row(publicTest).playButton));
  EXPECT_FALSE(Shown(Row(publicTest).installGameButton));
}

// ---- The launcher's version check ---------------------------------------------------------------------------------

TEST_F(LibraryTest, LauncherVersionFileDecidesBetweenSelfUpdateAndSignIn) {
  // Each case writes newversion.dat and feeds it in. Since 786468 updates and 786467 does not, the
  // launcher's own version is at least 786467 and below 786468. Files that are too short, too long
  // or missing, and a failed download, all go on to sign-in.
  StartLauncher();
  const struct {
    const char* what;
    bool downloaded, present;
    std::string bytes;
    bool update;
  } cases[] = {
      {"newer", true, true, VersionBytes(786468), true},
      {"the same", true, true, VersionBytes(786467), false},
      {"short", true, true, std::string("\0\x0C\0", 3), false},
      {"longer than a version file", true, true, VersionBytes(786468) + "\n", false},
      {"missing", true, false, "", false},
      {"download failed", false, true, VersionBytes(786468), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("newversion.dat");
    if (c.present) WriteAll("newversion.dat", c.bytes);
    host_->ClearRequests();
    Interface::OnLauncherVersionDownloaded(c.downloaded, "newversion.dat");
    Settle();
    InterfaceLocks locks;
    if (c.update) {
      // An update queues exactly one launcher job, fetched from the chosen mirror into Launcher/,
      // with no game name, no selectors and no run of the current files.
      ASSERT_EQ(Interface::downloadQueue.size(), 1u);
      const DownloadJob_t& job = Interface::downloadQueue.front();
      EXPECT_EQ(job.mode, DownloadLauncher);
      EXPECT_EQ(job.version, 786468u);
      EXPECT_EQ(job.folder, "Launcher/");
      EXPECT_EQ(job.baseUrl, Interface::mirrorBaseUrl + "launcher/");
      EXPECT_TRUE(job.gameName.empty());
      EXPECT_TRUE(job.selectors.empty());
      EXPECT_EQ(job.kind, DownloadUpdate);
      EXPECT_FALSE(job.runExecOfCurrentFiles);
      EXPECT_EQ(job.callback, &Interface::LauncherDownloaderCallbackFunction);
      EXPECT_FALSE(Requested("en"));  // no sign-in while the update runs
      Interface::downloadQueue.clear();
    } else {
      EXPECT_TRUE(Interface::downloadQueue.empty());
      EXPECT_TRUE(Requested("en"));  // Initialize1: the sign-in stage asks for the alerts
    }
    EXPECT_EQ(fs::exists("newversion.dat"), c.present);  // the file stays
  }
}

// Only a first mirror element equal to the content-delivery host or the download host is taken. An
// unknown first entry, a leading space, text that is not XML, no mirror, an oversized file or a
// failed download all fall back to the download host.
TEST_F(LibraryTest, MirrorFileChoosesOnlyAKnownBaseUrl) {
  StartLauncher();
  const std::string download = Interface::downloadHostUrl;
  // The download host is the local test host, so the rows' URLs below can be compared as plain
  // text.
  ASSERT_EQ(download, "https://localhost:" + std::to_string(host_->Port()) + "/");
  const std::string cdn = ContentDeliveryBaseUrl;
  const struct {
    const char* what;
    bool downloaded;
    std::string document;
    std::string base;
  } cases[] = {
      {"the content-delivery host", true, "<mirrors><mirror>" + cdn + "</mirror></mirrors>", cdn},
      {"the download host", true, "<mirrors><mirror>" + download + "</mirror></mirrors>", download},
      {"other elements first", true, "<m><note>x</note><mirror>" + cdn + "</mirror></m>", cdn},
      {"an unknown host first", true,
       "<mirrors><mirror>https://mirror.invalid/</mirror><mirror>" + cdn + "</mirror></mirrors>", download},
      {"not quite the name", true, "<mirrors><mirror> " + cdn + "</mirror></mirrors>", download},
      {"no XML", true, "mirror=" + cdn, download},
      {"no mirror", true, "<mirrors/>", download},
      {"larger than a mirror file", true,
       "<mirrors><mirror>" + cdn + "</mirror>" + std::string(70000, ' ') + "</mirrors>", download},
      {"not downloaded", false, "<mirrors><mirror>" + cdn + "</mirror></mirrors>", download},
  };
  bool rowsAdded = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll("download_mirror.dat", c.document);
    {
      InterfaceLocks locks;
      // Reset before each case, so a case that chose the content-delivery host cannot leak its
      // result into the next.
      Interface::mirrorBaseUrl = download;
      Interface::OnMirrorFileDownloaded(c.downloaded, "download_mirror.dat");
      EXPECT_EQ(Interface::mirrorBaseUrl, c.base);
    }
    // Read once: a downloaded file is deleted; one that was not downloaded is left alone.
    EXPECT_EQ(fs::exists("download_mirror.dat"), !c.downloaded);
    // The check goes on with the launcher's version from the download host.
    ASSERT_TRUE(WaitFor([&] { return Requested("en"); }, false));
    Settle();
    host_->ClearRequests();
    // Rows are added once, on the first case that chose the content-delivery host, because later
    // cases only change the base URL.
    if (!rowsAdded && c.base == cdn) {
      // Rows added afterwards fetch their files from the chosen host, their version files from the download host.
      ContinueWithoutSignIn();
      rowsAdded = true;
      // Game files come from the chosen mirror, but both version files still come from the
      // download host; the public-test edition uses version_dev.dat in the same games/gravelon/
      // folder.
      EXPECT_EQ(Row(gravelon).baseUrl, cdn + "games/gravelon/");
      EXPECT_EQ(Row(gravelon).versionUrl, download + "games/gravelon/version.dat");
      EXPECT_EQ(Row(publicTest).versionUrl, download + "games/gravelon/version_dev.dat");
    }
  }
  EXPECT_TRUE(rowsAdded);
}

// ---- Play ------------------------------------------------------------------------------------------------------

TEST_F(LibraryTest, PlayChecksTheSignatureAndAsksBeforeStartingAnUntrustedGame) {
  // The installed signed program starts at once. An unsigned copy and one altered after signing
  // each raise a Yes/No warning; No starts nothing and Yes starts it once. Disabling the check
  // starts it with no question.
  InstallDirectly(gravelon, 1);
  StartLauncher();
  ContinueWithoutSignIn();
  ASSERT_TRUE(Shown(Row(gravelon).playButton));
  const fs::path log = "Games/Gravelon/stand-in-game.log";
  const std::string started = "Games/Gravelon/Gravelon.exe\t--lang\ten";

  // Signed by the trusted signer: started at once, without a question and without the session.
  Click(Row(gravelon).playButton.Get());
  // One log line means one start, and no message box was shown.
  ASSERT_TRUE(WaitForLogLines("Games/Gravelon", 1));
  EXPECT_TRUE(platform::window::testing::ShownMessageBoxes().empty());

  // Unsigned, then tampered with: the user is asked, with the path and the check's result.
  const std::string signedProgram = ReadAll("Games/Gravelon/Gravelon.exe");
  // The last byte of the program itself (its section table, which loading does not read) changed after signing.
  std::string tampered = signedProgram;
  // Flips the lowest bit of the byte at the end of the unsigned program's length inside the signed
  // copy, so the content changes while the signature data stays.
  tampered[StandIn()->size() - 1] ^= 0x01;
  const struct {
    const char* what;
    std::string program;
    const char16_t* result;
  } cases[] = {{"unsigned", *StandIn(), u"800b0100"}, {"tampered", tampered, u"80096010"}};
  std::size_t lines = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll("Games/Gravelon/Gravelon.exe", c.program);
    // Rewriting the file can drop its execute bit, which the start needs.
    fs::permissions("Games/Gravelon/Gravelon.exe", fs::perms::owner_exec, fs::perm_options::add);
    const std::size_t earlier = platform::window::testing::ShownMessageBoxes().size();
    // The first click is answered No and the second Yes, so each case adds exactly two boxes, both
    // with the same text.
    AnswerBoxesWith(IDNO);
    Click(Row(gravelon).playButton.Get());
    AnswerBoxesWith(IDYES);
    Click(Row(gravelon).playButton.Get());
    const auto boxes = platform::window::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), earlier + 2);
    std::u16string text = Utf8ToUtf16(Translate("ErrorLaunchGameSignature"));
    // The expected text is the translated template with #File replaced by the relative program
    // path and #Error by the check's hex result.
    text = ReplaceAll(ReplaceAll(text, u"#File", u"Games/Gravelon/Gravelon.exe"), u"#Error", c.result);
    EXPECT_EQ(boxes[earlier].text, text);
    EXPECT_EQ(boxes[earlier].caption, Utf8ToUtf16(Translate("Error")));
    EXPECT_EQ(boxes[earlier].type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
    // No started nothing, Yes started it once.
    lines += 1;
    // Only one line was added per case, so the No answer started nothing.
    ASSERT_TRUE(WaitForLogLines("Games/Gravelon", lines));
  }

  // With the check switched off nobody is asked.
  SignatureCheckDisabled = true;
  const std::size_t earlier = platform::window::testing::ShownMessageBoxes().size();
  Click(Row(gravelon).playButton.Get());
  lines += 1;
  ASSERT_TRUE(WaitForLogLines("Games/Gravelon", lines));
  EXPECT_EQ(platform::window::testing::ShownMessageBoxes().size(), earlier);
  // The pause lets any stray extra start reach the log before the count is compared. Every line is
  // identical: English, with no --login, since nobody signed in.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Lines(log), std::vector<std::string>(lines, started));
}

// Each click's last log line shows the language current at that moment, and --login appears only
// when a user name is set.
TEST_F(LibraryTest, GameCommandLineCarriesTheCurrentLanguageAndTheSession) {
  InstallDirectly(publicTest, 1);
  StartLauncher();
  ContinueWithoutSignIn();
  {
    InterfaceLocks locks;
    // Selecting the public-test edition makes its row the one shown, so its Play button can be
    // clicked.
    Interface::SelectGame(publicTest);
  }
  RunFrame();
  ASSERT_TRUE(Shown(Row(publicTest).playButton));
  const struct {
    const char* language;
    bool signedIn;
    const char* line;
  } cases[] = {
      {"en", false, "Games/Gravelon (public test)/Gravelon.exe\t--lang\ten"},
      {"de", false, "Games/Gravelon (public test)/Gravelon.exe\t--lang\tde"},
      {"en", true, "Games/Gravelon (public test)/Gravelon.exe\t--lang\ten\t--login"},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    {
      InterfaceLocks locks;
      CurrentLanguage = c.language;  // as the language menu sets it
      // An empty user name stands for signed out, which leaves --login off the command line.
      Interface::loggedInUserName = c.signedIn ? kOwner : "";
    }
    Click(Row(publicTest).playButton.Get());
    ++count;
    ASSERT_TRUE(WaitForLogLines("Games/Gravelon (public test)", count));
    EXPECT_EQ(Lines("Games/Gravelon (public test)/stand-in-game.log").back(), c.line);
  }
  // Restores the language and signed-out state so later tests start in English.
  InterfaceLocks locks;
  CurrentLanguage = "en";
  Interface::loggedInUserName.clear();
}

// The same start happens twice. The second time, a 1024-byte file of 's' characters with
// owner-only access already sits at the block's path. The game must still read this session's name
// and no earlier content.
TEST_F(LibraryTest, PlayHandsTheSessionOverAlsoWhenAnEarlierLauncherLeftItsBlockBehind) {
  InstallDirectly(gravelon, 1);
  const std::string blockPath = SharedMemoryPathForTesting(SessionSharedMemoryName);
  const struct {
    const char* run;
    bool blockLeftBehind;
  } runs[] = {{"first run", false}, {"after a launcher that crashed", true}};
  std::size_t started = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE(r.run);
    if (r.blockLeftBehind) {
      // Truncating and filling the file at the block's path, with owner-only access, leaves it as
      // a crashed launcher might.
      std::ofstream stale(blockPath, std::ios::binary | std::ios::trunc);
      stale << std::string(1024, 's');
      stale.close();
      ASSERT_EQ(chmod(blockPath.c_str(), 0600), 0);
    }
    // The stored token signs in at start, which fills the block.
    const std::vector<std::uint8_t> token = accounts_->IssueToken(kOwner, true);
    // A 192-byte login record: the user name at offset 0 and 64 token bytes at offset 64, with
    // everything else zero.
    std::vector<std::uint8_t> record(192, 0);
    std::memcpy(record.data(), kOwner, std::strlen(kOwner));
    std::memcpy(record.data() + 64, token.data(), 64);
    {
      std::ofstream login("data/login.dat", std::ios::binary | std::ios::trunc);
      login.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    Start();
    // Sign-in comes from the stored record alone, with no SignIn call.
    ASSERT_TRUE(WaitFor([] { return Interface::loggedInUserName == kOwner && Shown(Row(gravelon).playButton); }));
    Click(Row(gravelon).playButton.Get());
    ASSERT_TRUE(WaitForLogLines("Games/Gravelon", ++started));
    EXPECT_EQ(Lines("Games/Gravelon/stand-in-game.log").back(), "Games/Gravelon/Gravelon.exe\t--lang\ten\t--login");
    // What the game reads: this session's name, nothing of the block's earlier content.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, SessionSharedMemoryName);
    ASSERT_NE(mapping, nullptr);
    const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SessionSharedMemorySize));
    ASSERT_NE(view, nullptr);
    // The name sits at offset 128, and byte 1023 is zero rather than 's', so the stale content was
    // overwritten and not reused.
    EXPECT_STREQ(view + 128, kOwner);
    EXPECT_EQ(view[1023], '\0');
    UnmapViewOfFile(view);
    CloseHandle(mapping);

    // Full teardown between runs, so the second run starts a new launcher over the stale block.
    Interface::Shutdown();
    started_ = false;
    WaitForDetachedThreads();
    ResetInterfaceState();
    ResetLibraryState();
  }
}

// ---- Game menu -------------------------------------------------------------------------------------------------

TEST_F(LibraryTest, GameMenuOffersWhatTheShownGameAllows) {
  // The entries depend on ownership, on a folder named Screenshots, and on a readable version
  // file. Repair and Uninstall need both ownership and a readable version.
  const std::string reset = Translate("GamesMenu.ResetSettings"), debug = Translate("GamesMenu.LaunchDebug"),
                    screenshots = Translate("GamesMenu.ScreenshotsFolder"), repair = Translate("GamesMenu.Repair"),
                    uninstall = Translate("GamesMenu.Uninstall");
  StartLauncher();
  ContinueWithoutSignIn();
  // Not installed: Play is hidden, so there is no menu.
  Click(GameOptionsButton());
  EXPECT_FALSE(Interface::popupMenu);

  InstallDirectly(gravelon, 1);
  {
    InterfaceLocks locks;
    // The row was built before the install, so Play is shown directly under the locks.
    Row(gravelon).playButton->Show();
  }
  const struct {
    const char* what;
    bool owned;
    int screenshotsKind;  // 0 none, 1 folder, 2 a file of that name
    bool versionReadable;
    std::vector<std::string> labels;
  } cases[] = {
      {"not owned", false, 0, true, {reset, debug}},
      {"screenshots taken", false, 1, true, {reset, debug, screenshots}},
      {"a file named like the folder", false, 2, true, {reset, debug}},
      {"owned", true, 1, true, {reset, debug, screenshots, repair, uninstall}},
      {"owned, version unreadable", true, 1, false, {reset, debug, screenshots}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all("Games/Gravelon/Screenshots", ignored);
    if (c.screenshotsKind == 1) fs::create_directories("Games/Gravelon/Screenshots");
    if (c.screenshotsKind == 2) WriteAll("Games/Gravelon/Screenshots", "not a folder");
    // A two-byte file makes the version unreadable, which removes Repair and Uninstall even when
    // the game is owned.
    WriteAll("Games/Gravelon/version.dat", c.versionReadable ? VersionBytes(1) : std::string("\0\1", 2));
    {
      InterfaceLocks locks;
      Interface::ownedGames = c.owned ? std::set<unsigned>{1001} : std::set<unsigned>{};
    }
    OpenGameMenu();
    EXPECT_EQ(MenuLabels(), c.labels);
    EXPECT_EQ(Interface::popupMenuName, u"GameMenu");
    // Above the games bar, at its right end.
    const int height = 30 * static_cast<int>(c.labels.size());
    EXPECT_EQ(Interface::popupMenu->pixelSize, (VECTOR2<int, int>{250, height}));
    EXPECT_EQ(Interface::popupMenu->pixelPosition, (VECTOR2<int, int>{750, 380 - height}));
    // The options button closes it again.
    Click(GameOptionsButton());
    EXPECT_FALSE(Interface::popupMenu);
  }
}

// Reset deletes only data/settings.xml and keeps the other files of data. The screenshots entry
// opens the absolute folder path. The debug entry runs its batch in the game's folder, then opens
// the output file.
TEST_F(LibraryTest, GameMenuActionsResetTheSettingsOpenTheScreenshotsAndRunTheDebugBatch) {
  InstallDirectly(gravelon, 1);
  WriteAll("Games/Gravelon/data/settings.xml", "<settings/>");
  fs::create_directories("Games/Gravelon/Screenshots");
  StartLauncher();
  ContinueWithoutSignIn();

  OpenGameMenu();
  ClickMenuEntry("GamesMenu.ResetSettings");
  EXPECT_FALSE(Interface::popupMenu);
  EXPECT_FALSE(fs::exists("Games/Gravelon/data/settings.xml"));
  // data/a.txt is an installed file, so reset removes the settings file alone.
  EXPECT_TRUE(fs::exists("Games/Gravelon/data/a.txt"));

  OpenGameMenu();
  ClickMenuEntry("GamesMenu.ScreenshotsFolder");
  ASSERT_EQ(ShellOpens().size(), 1u);
  EXPECT_EQ(ShellOpens()[0], (folder_ / "Games/Gravelon/Screenshots").string());

  // The batch file runs in the game's folder; its output opens once it has ended well.
  OpenGameMenu();
  ClickMenuEntry("GamesMenu.LaunchDebug");
  // The debug batch runs in the background, so the second shell open is awaited rather than
  // checked at once.
  ASSERT_TRUE(WaitFor([&] { return ShellOpens().size() == 2; }, false));
  const fs::path output = folder_ / "Games/Gravelon/GravelonDebugOutput.txt";
  EXPECT_EQ(ShellOpens()[1], output.string());
  // The output holds the batch's working directory, which shows it ran in the game's folder.
  EXPECT_EQ(ReadAll(output), "debug " + (folder_ / "Games/Gravelon").string());
}

// ---- Start-menu entries -------------------------------------------------------------------------------------------

TEST_F(LibraryTest, ShortcutStartsTheLauncherWithTheRowsNameAndIsDeletedByTitle) {
  // Entries go under the temporary folder's xdg/applications/Vornak, named by the localized title,
  // while Exec carries the row's name. The name is quoted because it has spaces, and Icon points
  // at the program in the game's folder.
  const fs::path folder = folder_ / "xdg" / "applications" / "Vornak";
  ASSERT_FALSE(fs::exists(folder));
  ASSERT_TRUE(CreateGameShortcut(u"Gravelon (public test)", u"Gravelon (öffentlicher Test)", u"Gravelon.exe"));
  const std::string working = folder_.string();
  const fs::path file = folder / "Gravelon (öffentlicher Test).desktop";
  EXPECT_EQ(ReadAll(file),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Gravelon (öffentlicher Test)\n"
            "Comment=Gravelon (öffentlicher Test)\n"
            "Exec=" + working + "/Launcher.exe --launch_game \"Gravelon (public test)\" --shortcut\n"
            "Path=" + working + "\n"
            "Icon=" + working + "/Games/Gravelon (public test)/Gravelon.exe\n"
            "Terminal=false\n");
  // Made again after every download: replaced whole.
  ASSERT_TRUE(CreateGameShortcut(u"Gravelon (public test)", u"Gravelon (öffentlicher Test)", u"Gravelon.exe"));
  // Creating the same title again leaves exactly one file, so the entry is replaced and not
  // duplicated.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A title is a file name, never a path.
  ASSERT_TRUE(CreateGameShortcut(u"Gravelon", u"Gravelon/../x", u"Gravelon.exe"));
  // Each slash becomes an underscore and the dots stay, so the file stays inside the folder.
  EXPECT_TRUE(fs::exists(folder / "Gravelon_.._x.desktop"));

  EXPECT_TRUE(DeleteGameShortcut(u"Gravelon (öffentlicher Test)"));
  EXPECT_FALSE(fs::exists(file));
  // A second delete of the same title finds no file and reports failure.
  EXPECT_FALSE(DeleteGameShortcut(u"Gravelon (öffentlicher Test)"));
  // A title of ".." is refused outright, with no file created.
  EXPECT_FALSE(CreateGameShortcut(u"Gravelon", u"..", u"Gravelon.exe"));
}

}  // namespace
}  // namespace library_test
