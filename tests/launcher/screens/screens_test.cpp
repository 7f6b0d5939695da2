// The screens Interface::Initialize builds: the login screen with and without Steam, its fields and check box, the
// way to the games screen without signing in, the per-frame work, and the session block for games.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "foundation/time.h"
#include "interface/progress_bar.h"
#include "interface/scroll_box.h"
#include "interface/text_area.h"
#include "interface/text_area_input.h"
#include "platform/kernel.h"
#include "platform/system.h"
#include "platform/system_testing.h"
#include "tests/support/screens_fixture.h"

namespace screens_test {
namespace {

// Casts without checking the type, so it is only given members that the screens build as text
// areas.
InterfaceTextArea* Field(const SharedPointer<InterfaceObject>& member) {
  return static_cast<InterfaceTextArea*>(member.Get());
}

class LoginScreen : public ScreensTest {
 protected:
  // Runs one frame after showing, so that the positions and visibility the tests then read are the
  // ones a frame leaves behind.
  void Show() {
    Interface::loginScreen->Show();
    RunFrame();
  }
};

TEST_F(LoginScreen, EverythingIsBuiltHiddenButTheBackgroundAndTheTitleBar) {
  // As Initialize leaves it, before the start-up threads (which take these locks) go on to the sign-in.
  LOCK interfaceLock(&InterfaceMutex);
  LOCK focusLock(&FocusMutex);
  LOCK rootsLock(&RootObjectsMutex);
  Start(false, false);
  // Goes through pointers to the shared pointers, so a screen that was never built fails its
  // ASSERT_TRUE before the next line would dereference it.
  for (const SharedPointer<InterfaceObject>* screen :
       {&Interface::loginScreen, &Interface::twoFactorScreen, &Interface::gamesScreen, &Interface::launcherUpdateBox,
        &Interface::statusText, &Interface::errorText, &Interface::importantNewsBox}) {
    ASSERT_TRUE(*screen);
    EXPECT_TRUE((*screen)->IsHidden());
  }
  EXPECT_FALSE(Interface::background->IsHidden());
  EXPECT_FALSE(Interface::titleBar->IsHidden());
  // The background is the first root; every screen is a root of its own.
  ASSERT_FALSE(Interface::RootObjects.empty());
  // Compares the root entry's key with the background's raw pointer, because the roots are kept by
  // raw key.
  EXPECT_EQ(Interface::RootObjects.front().key, Interface::background.Get());
  // Without Steam the Steam screens do not exist.
  EXPECT_FALSE(Interface::steamRegisterScreen);
  EXPECT_FALSE(Interface::changeOfflinePasswordScreen);
  EXPECT_FALSE(Interface::deleteAccountScreen);
  EXPECT_FALSE(Interface::steamUsernameField);
  EXPECT_FALSE(Interface::acceptPrivacyPolicyCheckbox);
  EXPECT_EQ(Interface::FocusedTextArea, nullptr);
}

TEST_F(LoginScreen, WithoutSteamThePasswordColumnTakesTheWholeWidth) {
  Start();
  Show();
  // Only the result of the save is checked; the picture is written one folder above the program
  // folder, where it is kept for looking at.
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, std::string(VORNAK_PROGRAM_DIR) + "/../launcher_login.png"));
  InterfaceObject* screen = Interface::loginScreen.Get();
  // The screen starts 47 pixels down, below the title bar, and its height is the window's height
  // less those 47.
  EXPECT_EQ(screen->pixelPosition, (VECTOR2<int, int>{0, 47}));
  EXPECT_EQ(screen->pixelSize, (VECTOR2<int, int>{kWidth, kHeight - 47}));
  // The field offsets of 40 and 80 are counted from the screen's top at 47, not from the window's
  // top.
  EXPECT_EQ(Interface::usernameField->pixelPosition, (VECTOR2<int, int>{400, 47 + 40}));
  EXPECT_EQ(Interface::passwordField->pixelPosition, (VECTOR2<int, int>{400, 47 + 80}));
  EXPECT_EQ(Interface::usernameField->pixelSize, (VECTOR2<int, int>{200, 30}));
  EXPECT_EQ(FindText(screen, Translate("LoginWithSteamAccount")), nullptr);
  EXPECT_EQ(FindText(screen, Translate("Or")), nullptr);
  // Every button is as large as its caption and centred on the column.
  for (const char* key : {"Login", "CreateAccount", "LoginViaWebsite", "ContinueWithoutLogin", "ForgotUsername",
                          "ForgotPassword"}) {
    InterfaceObject* button = FindButton(screen, Translate(key));
    ASSERT_NE(button, nullptr) << key;
    // A tolerance of one pixel allows for integer halving when a caption's width is odd.
    EXPECT_NEAR(CentreOf(button).x, kWidth / 2, 1) << key;
    EXPECT_TRUE(IsShown(button)) << key;
  }
  InterfaceObject* login = FindButton(screen, Translate("Login"));
  InterfaceObject* create = FindButton(screen, Translate("CreateAccount"));
  // The Login button sits 150 below the screen's top and Create Account 35 below that.
  EXPECT_EQ(login->pixelPosition.y, 47 + 150);
  EXPECT_EQ(create->pixelPosition.y, 47 + 185);
  // The primary caption is larger than the default ones.
  EXPECT_GT(login->pixelSize.y, create->pixelSize.y);
}

TEST_F(LoginScreen, WithSteamTheColumnsShareTheWidthAroundTheSeparator) {
  Start(true);
  Show();
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, std::string(VORNAK_PROGRAM_DIR) + "/../launcher_login_steam.png"));
  InterfaceObject* screen = Interface::loginScreen.Get();
  // Password column on the right half, Steam column on the left half.
  EXPECT_EQ(Interface::usernameField->pixelPosition, (VECTOR2<int, int>{650, 47 + 40}));
  InterfaceObject* steamTitle = FindText(screen, Translate("LoginWithSteamAccount"));
  ASSERT_NE(steamTitle, nullptr);
  EXPECT_EQ(CentreOf(steamTitle).x, 250);
  InterfaceObject* vornakTitle = FindText(screen, Translate("LoginWithVornakAccount"));
  ASSERT_NE(vornakTitle, nullptr);
  EXPECT_EQ(CentreOf(vornakTitle).x, 750);
  InterfaceObject* orText = FindText(screen, Translate("Or"));
  ASSERT_NE(orText, nullptr);
  EXPECT_EQ(CentreOf(orText).x, 500);
  // Counts only the colour rectangles among the screen's direct children; each one must be the
  // 2-pixel strip at x 499, covering 499 and 500 around the centre of "Or" at 500. Any other
  // colour rectangle added directly to the screen would fail both the position check and the count
  // of two.
  int lines = 0;
  for (const SharedPointer<InterfaceObject>& child : screen->children) {
    if (child->GetType() != int(EInterfaceType::InterfaceColorRect)) continue;
    ++lines;
    EXPECT_EQ(child->pixelPosition.x, 499);
    EXPECT_EQ(child->pixelSize.x, 2);
  }
  EXPECT_EQ(lines, 2);
  // Both Steam-only buttons sit centred in the left half at 250, in the same column as the Steam
  // title.
  for (const char* key : {"AddOrChangeOfflinePassword", "DeleteAccount"}) {
    InterfaceObject* button = FindButton(screen, Translate(key));
    ASSERT_NE(button, nullptr) << key;
    EXPECT_NEAR(CentreOf(button).x, 250, 1) << key;
  }

  // The Steam screens exist, hidden, and the register screen offers the Steam name.
  ASSERT_TRUE(Interface::steamRegisterScreen);
  ASSERT_TRUE(Interface::changeOfflinePasswordScreen);
  ASSERT_TRUE(Interface::deleteAccountScreen);
  EXPECT_TRUE(Interface::steamRegisterScreen->IsHidden());
  // The register screen's name field is filled before it is ever shown, and its password field
  // hides what is typed.
  EXPECT_EQ(Field(Interface::steamUsernameField)->text, U"Ada Lovelace");
  EXPECT_TRUE(Field(Interface::steamPasswordField)->password);
  EXPECT_FALSE(static_cast<Button*>(Interface::acceptPrivacyPolicyCheckbox.Get())->selected);
}

TEST_F(LoginScreen, TheOfflinePasswordBoxOpensThePasswordFieldsAndMovesTheRestDown) {
  Start(true);
  Interface::steamRegisterScreen->Show();
  RunFrame();
  InterfaceObject* screen = Interface::steamRegisterScreen.Get();
  InterfaceObject* view = FindButton(screen, Translate("ViewPrivacyPolicy"));
  ASSERT_NE(view, nullptr);
  // The privacy-policy button's height is recorded while the box is off, so the shift can be
  // measured against it.
  const int before = view->pixelPosition.y;
  EXPECT_FALSE(IsShown(Interface::steamPasswordField.Get()));
  InterfaceObject* label = FindText(screen, Translate("OfflinePassword"));
  ASSERT_NE(label, nullptr);
  // The label is placed relative to its check box, so the box is found through the label instead
  // of by a caption of its own.
  InterfaceObject* box = label->relativeTo;
  ASSERT_NE(box, nullptr);

  Click(box);
  RunFrame();
  EXPECT_TRUE(static_cast<Button*>(box)->selected);
  EXPECT_TRUE(IsShown(Interface::steamPasswordField.Get()));
  // The expected shift is the height of the info text, measured at width 750 in the small font,
  // plus 45. For example, a text 36 pixels high moves the button down by 81.
  const int h2 = static_cast<int>(
      Interface::MeasureText(GraphicsDevice, 750, Translate("OfflinePasswordInfo"), SmallFontSize).y);
  EXPECT_EQ(view->pixelPosition.y, before + h2 + 45);
  // The two fields side by side.
  EXPECT_EQ(Interface::steamConfirmPasswordField->pixelPosition.x - Interface::steamPasswordField->pixelPosition.x,
            210);

  // A second click must undo the layout exactly: the button returns to the same height, not just
  // near it.
  Click(box);
  RunFrame();
  EXPECT_FALSE(static_cast<Button*>(box)->selected);
  EXPECT_FALSE(IsShown(Interface::steamPasswordField.Get()));
  EXPECT_EQ(view->pixelPosition.y, before);
}

TEST_F(LoginScreen, TabMovesFromTheUserNameToThePasswordAndNoFurther) {
  Start();
  Show();
  Click(Interface::usernameField.Get());
  ASSERT_EQ(Interface::FocusedTextArea, Field(Interface::usernameField));
  DispatchCharacter('a');
  // The tab characters are not typed into the fields, which is why the texts below hold only "a"
  // and "b".
  DispatchCharacter('\t');
  EXPECT_EQ(Interface::FocusedTextArea, Field(Interface::passwordField));
  DispatchCharacter('b');
  DispatchCharacter('\t');
  // A tab in the password field keeps the focus there instead of wrapping back to the user name.
  EXPECT_EQ(Interface::FocusedTextArea, Field(Interface::passwordField));
  EXPECT_EQ(Field(Interface::usernameField)->text, U"a");
  EXPECT_EQ(Field(Interface::passwordField)->text, U"b");
  EXPECT_TRUE(Field(Interface::passwordField)->password);
  EXPECT_FALSE(Field(Interface::usernameField)->password);
}

TEST_F(LoginScreen, FieldsRefuseCharactersBeyondTheirLimits) {
  Start();
  const struct {
    SharedPointer<InterfaceObject>* field;
    std::size_t limit;
  } cases[] = {{&Interface::twoFactorCodeField, 6}, {&Interface::usernameField, 64}, {&Interface::passwordField, 256}};
  for (const auto& c : cases) {
    InterfaceTextArea* field = Field(*c.field);
    {
      // The locks are held only while the focus is set, and they are released before the
      // characters are dispatched.
      InterfaceLocks locks;
      field->FocusAtEnd();
    }
    // The loop runs limit + 1 times, one character too many. For the code field that is 7 presses
    // of which 6 are kept.
    for (std::size_t i = 0; i <= c.limit; ++i) DispatchCharacter('7');
    EXPECT_EQ(field->text.size(), c.limit);
  }
}

TEST_F(LoginScreen, StayLoggedInBoxMirrorsTheSettingAndWritesIt) {
  const struct {
    bool setting;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    // The setting is written before Start, so the box is built from it.
    StayLoggedIn = c.setting;
    Start();
    Show();
    InterfaceObject* label = FindText(Interface::loginScreen.Get(), Translate("StayLoggedIn"));
    ASSERT_NE(label, nullptr);
    auto* box = static_cast<Button*>(label->relativeTo);
    ASSERT_NE(box, nullptr);
    // Pre-selected without writing the setting.
    EXPECT_EQ(box->selected, c.setting);
    EXPECT_EQ(StayLoggedIn, c.setting);
    // Box and label sit side by side, centred together.
    EXPECT_EQ(label->pixelPosition.x, box->pixelPosition.x + 25 + 6);
    // The midpoint between the box's left edge and the label's right edge must be within 3 pixels
    // of the window's centre.
    EXPECT_NEAR((box->pixelPosition.x + label->pixelPosition.x + label->pixelSize.x) / 2.0, kWidth / 2, 3);

    Click(box);
    EXPECT_EQ(box->selected, !c.setting);
    EXPECT_EQ(StayLoggedIn, !c.setting);
    // Clicking the label toggles the box and the setting just as clicking the box does.
    Click(label);
    EXPECT_EQ(box->selected, c.setting);
    EXPECT_EQ(StayLoggedIn, c.setting);
    // Each case shuts down by hand and marks the fixture as not started. It then waits for
    // detached threads so the next case's Start begins from nothing.
    Interface::Shutdown();
    started_ = false;
    WaitForDetachedThreads();
  }
}

TEST_F(LoginScreen, ButtonsOpenTheirPagesAndUnbuiltSignInChangesNothing) {
  Start();
  Show();
  InterfaceObject* screen = Interface::loginScreen.Get();
  Click(FindButton(screen, Translate("CreateAccount")));
  Click(FindButton(screen, Translate("ForgotPassword")));
  // The host in these addresses is the unreachable local port the fixture's hosts give.
  ASSERT_EQ(shellOpened_.size(), 2u);
  EXPECT_EQ(shellOpened_[0], u"https://127.0.0.1:1/account/create");
  EXPECT_EQ(shellOpened_[1], u"https://127.0.0.1:1/account/forgotpassword");
  // Signing in is not there yet: the login screen stays, nothing claims success.
  Click(FindButton(screen, Translate("Login")));
  EXPECT_TRUE(IsShown(Interface::usernameField.Get()));
  EXPECT_TRUE(Interface::gamesScreen->IsHidden());
  EXPECT_TRUE(Interface::loggedInUserName.empty());
}

TEST_F(LoginScreen, ContinueWithoutLoginLeadsToTheGamesScreenWithTheGamesBar) {
  Start();
  Show();
  Click(FindButton(Interface::loginScreen.Get(), Translate("ContinueWithoutLogin")));
  RunFrame();
  EXPECT_TRUE(Interface::loginScreen->IsHidden());
  EXPECT_TRUE(Interface::errorText->IsHidden());
  EXPECT_FALSE(Interface::gamesScreen->IsHidden());
  EXPECT_FALSE(Interface::loginButton->IsHidden());  // to sign in later
  EXPECT_EQ(Interface::loginButton->pixelPosition.y, 15);

  // The games bar right above the game list, with its caption and the game options button.
  InterfaceObject* bar = Interface::gamesBar.Get();
  EXPECT_TRUE(IsShown(bar) || !bar->IsHidden());
  // The bar is 30 high at kHeight - 120, so its bottom at kHeight - 90 is exactly the top of the
  // game list.
  EXPECT_EQ(bar->pixelPosition, (VECTOR2<int, int>{0, kHeight - 120}));
  EXPECT_EQ(bar->pixelSize, (VECTOR2<int, int>{kWidth, 30}));
  EXPECT_NE(FindText(bar, Translate("Games")), nullptr);
  EXPECT_EQ(Interface::gameList->pixelPosition, (VECTOR2<int, int>{0, kHeight - 90}));

  // Both editions, Gravelon chosen; not signed in and not installed.
  ASSERT_EQ(Interface::games.size(), 2u);
  Game_t& gravelon = Interface::games.at("Gravelon");
  Game_t& publicTest = Interface::games.at("Gravelon (public test)");
  EXPECT_TRUE(IsShown(gravelon.page.Get()));
  EXPECT_FALSE(IsShown(publicTest.page.Get()));
  EXPECT_TRUE(static_cast<Button*>(gravelon.listButton.Get())->selected);
  EXPECT_EQ(gravelon.listButton->pixelPosition, (VECTOR2<int, int>{0, kHeight - 90}));
  // The list buttons sit side by side, 200 pixels apart, on the list's top row.
  EXPECT_EQ(publicTest.listButton->pixelPosition, (VECTOR2<int, int>{200, kHeight - 90}));
  EXPECT_EQ(CaptionOf(gravelon.listButton.Get()), Translate("Games.Gravelon"));
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, std::string(VORNAK_PROGRAM_DIR) + "/../launcher_games_screen.png"));
  // "#game" is five characters long and is replaced by the title only when the translation
  // contains it; otherwise the translation is expected unchanged.
  std::string expected = Translate("GameNotInstalledAndNotLoggedIn");
  const std::size_t mark = expected.find("#game");
  if (mark != std::string::npos) expected.replace(mark, 5, gravelon.title);
  EXPECT_EQ(TextOf(gravelon.statusText.Get()), expected);
  EXPECT_TRUE(gravelon.playButton->IsHidden());
  EXPECT_TRUE(gravelon.progressBar->IsHidden());
  EXPECT_EQ(gravelon.versionUrl, "https://127.0.0.1:1/games/gravelon/version.dat");
  // The two editions share a folder on the host and differ only in the version file they read.
  EXPECT_EQ(publicTest.versionUrl, "https://127.0.0.1:1/games/gravelon/version_dev.dat");

  // The other edition by its list button; the first stays as it was.
  Click(publicTest.listButton.Get());
  EXPECT_TRUE(IsShown(publicTest.page.Get()));
  EXPECT_FALSE(IsShown(gravelon.page.Get()));
  EXPECT_TRUE(static_cast<Button*>(publicTest.listButton.Get())->selected);
  EXPECT_FALSE(static_cast<Button*>(gravelon.listButton.Get())->selected);

  // The title-bar Login button goes back to the login screen.
  Click(Interface::loginButton.Get());
  EXPECT_FALSE(Interface::loginScreen->IsHidden());
  EXPECT_TRUE(Interface::gamesScreen->IsHidden());
  EXPECT_TRUE(Interface::loginButton->IsHidden());

  // A second way to the games screen adds no rows.
  Click(FindButton(Interface::loginScreen.Get(), Translate("ContinueWithoutLogin")));
  EXPECT_EQ(Interface::games.size(), 2u);
  auto* list = static_cast<ScrollBoxWithBars*>(Interface::gameList.Get());
  // Rows are counted both among the list's own children and those of its inner box, so the check
  // holds whichever of the two the rows are added to.
  EXPECT_EQ(list->children.size() + list->box.children.size(), 2u);
}

TEST_F(LoginScreen, AnInstalledEditionOffersPlayWithoutSignIn) {
  std::filesystem::create_directories("Games/Gravelon");
  // A version file of four bytes in the working folder is enough for the Gravelon edition to count
  // as installed; the public test edition gets no file.
  std::ofstream("Games/Gravelon/version.dat", std::ios::binary) << std::string("\0\0\0\7", 4);
  Start();
  {
    // The locks are taken by hand because the call is made directly instead of through a click.
    InterfaceLocks locks;
    Interface::ContinueWithoutLogin();
  }
  RunFrame();
  Game_t& gravelon = Interface::games.at("Gravelon");
  EXPECT_EQ(TextOf(gravelon.statusText.Get()), Translate("CannotCheckForUpdatesWhenNotLoggedIn"));
  EXPECT_FALSE(gravelon.playButton->IsHidden());
  EXPECT_TRUE(Interface::games.at("Gravelon (public test)").playButton->IsHidden());
}

class PerFrame : public ScreensTest {};

TEST_F(PerFrame, ProgressIsShownOnlyWhileItsJobRuns) {
  Start();
  {
    InterfaceLocks locks;
    Interface::ContinueWithoutLogin();
  }
  Game_t& gravelon = Interface::games.at("Gravelon");
  // Both are shown first, so the hiding done by the next frame can be seen.
  gravelon.progressBar->Show();
  Interface::launcherUpdateBox->Show();
  // No job runs: every row's bar and the launcher-update box are hidden each frame.
  RunFrame();
  EXPECT_TRUE(gravelon.progressBar->IsHidden());
  EXPECT_TRUE(Interface::launcherUpdateBox->IsHidden());

  // What a frame shows while the launcher's own update runs.
  Translations["DownloaderFiles"] = "files";
  // The text is made from the downloaded, to-download, speed and file counts, while the bar is
  // made only from bytesDone over bytesTotal. That is why the bar stays at 0 here with a nonzero
  // text.
  DownloadProgress_t progress;
  progress.bytesDownloaded = 1536;
  progress.bytesToDownload = 1048576;
  progress.speed = 1024;
  progress.filesDone = 1;
  progress.filesTotal = 4;
  progress.bytesDone = 0;
  progress.bytesTotal = 0;
  {
    InterfaceLocks locks;
    ShowDownloadProgress(Interface::launcherUpdateText.Get(), Interface::launcherUpdateProgressBar.Get(), progress);
  }
  // 1536 bytes gives 1.5 KB, 1048576 gives 1.0 MB, and a speed of 1024 gives 1.0 KB/s.
  EXPECT_EQ(TextOf(Interface::launcherUpdateText.Get()), "1.5 KB / 1.0 MB (1.0 KB/s) - 1/4 files");
  auto* bar = static_cast<ProgressBarWithColors*>(Interface::launcherUpdateProgressBar.Get());
  EXPECT_EQ(bar->progress, 0.0f);  // a total of 0 is no progress, not a division by zero
  EXPECT_FALSE(bar->IsHidden());
  progress.bytesDone = 3;
  progress.bytesTotal = 4;
  {
    InterfaceLocks locks;
    ShowDownloadProgress(gravelon.statusText.Get(), gravelon.progressBar.Get(), progress);
  }
  // 3 of 4 bytes done gives a fraction of 0.75.
  EXPECT_FLOAT_EQ(static_cast<ProgressBarWithColors*>(gravelon.progressBar.Get())->progress, 0.75f);
}

TEST_F(PerFrame, KeepAliveTimeFollowsTheClockWhileNobodyIsSignedIn) {
  Start();
  const std::int64_t before = GetTimestamp();
  RunFrame();
  // Bracketing with clock reads taken before and after the frame shows that the frame set the time
  // from the clock.
  EXPECT_GE(Interface::lastKeepAliveTime, before);
  EXPECT_LE(Interface::lastKeepAliveTime, GetTimestamp());
  // Signed in: the interval runs from the last frame without a user; nothing is due yet.
  Interface::loggedInUserName = "someone";
  const std::int64_t last = Interface::lastKeepAliveTime;
  RunFrame();
  EXPECT_EQ(Interface::lastKeepAliveTime, last);
}

class SessionBlock : public ScreensTest {};

TEST_F(SessionBlock, IsMadeForThisProcessAloneZeroedAndRemovedAtShutdown) {
  // The path of the file that backs the named mapping is taken before Start, so that it can be
  // checked after the block is made and again after shutdown.
  const std::string path = SharedMemoryPathForTesting(SessionSharedMemoryName);
  Start();
  ASSERT_NE(Interface::sessionSharedMemory, nullptr);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
  // Only the owner may read and write the block, and it is exactly 1024 bytes.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 1024);
  void* view = MapViewOfFile(Interface::sessionSharedMemory, FILE_MAP_READ, 0, 0, 1024);
  ASSERT_NE(view, nullptr);
  const std::string zeros(1024, '\0');
  EXPECT_EQ(std::memcmp(view, zeros.data(), 1024), 0);
  UnmapViewOfFile(view);

  Interface::Shutdown();
  started_ = false;
  // Shutdown clears the handle and removes the backing file.
  EXPECT_EQ(Interface::sessionSharedMemory, nullptr);
  EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST_F(SessionBlock, ABlockOfThisUserThatExistsAlreadyIsReusedZeroedAndOutlivesTheOtherHolder) {
  // Another launcher's block, with its session in it; it closes while this one runs.
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, SessionSharedMemoryName);
  ASSERT_NE(other, nullptr);
  void* view = MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 1024);
  ASSERT_NE(view, nullptr);
  // The block is filled with a nonzero byte, so that any byte left unzeroed by Start shows up.
  std::memset(view, 0x5A, 1024);
  Start();
  ASSERT_NE(Interface::sessionSharedMemory, nullptr);
  // The same memory, zeroed: nothing of the other session is handed to this launcher's games.
  EXPECT_EQ(static_cast<unsigned char*>(view)[0], 0);
  EXPECT_EQ(static_cast<unsigned char*>(view)[1023], 0);
  UnmapViewOfFile(view);
  // This test's own handle is closed, so only the launcher still holds the block.
  CloseHandle(other);
  // A game started now still finds the block under its name.
  HANDLE game = OpenFileMappingA(FILE_MAP_READ, FALSE, SessionSharedMemoryName);
  EXPECT_NE(game, nullptr);
  if (game != nullptr) CloseHandle(game);
}

TEST_F(SessionBlock, ABlockLeftByALauncherThatCrashedIsReusedAndOneOfAnotherUserIsRefused) {
  const std::string path = SharedMemoryPathForTesting(SessionSharedMemoryName);
  const struct {
    const char* what;
    mode_t mode;
    bool reused;
  } cases[] = {{"left behind by this user", 0600, true}, {"open to other users", 0644, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The stale file is 1024 bytes of one non-zero character, and it is written before its mode
      // is set for the case.
      std::ofstream stale(path, std::ios::binary | std::ios::trunc);
      stale << std::string(1024, 's');
    }
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    Start();
    // A file that only its owner can use is taken over; a file that others can read leaves the
    // launcher without a block.
    EXPECT_EQ(Interface::sessionSharedMemory != nullptr, c.reused);
    if (c.reused) {
      std::ifstream in(path, std::ios::binary);
      // The reused file is read back whole, so every one of its 1024 bytes must be zero.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(1024, '\0'));
    }
    Interface::Shutdown();
    started_ = false;
    WaitForDetachedThreads();
    // The reused block goes with its last holder; the refused one is left alone.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, !c.reused);
    // The state is reset and the file removed, so the next case starts with no block and no
    // leftover file.
    ResetInterfaceState();
    unlink(path.c_str());
  }
}

}  // namespace
}  // namespace screens_test
