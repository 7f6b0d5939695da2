// The title bar as drawn and as used: its pieces at their pixels, the window drag, minimise and close, and the
// launcher menu with its language choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "graphics/direct3d.h"
#include "launcher/popup_menu.h"
#include "process/settings.h"
#include "tests/support/screens_fixture.h"

namespace screens_test {
namespace {

using graphics_test::Image;

// Pixels of a rectangle {left, top, right, bottom} that differ between two frames by more than a rounding step.
int DifferingPixels(const Image& a, const Image& b, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const graphics_test::Pixel p = a.At(x, y), q = b.At(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 6) ++count;
    }
  return count;
}

class TitleBar : public ScreensTest {};

TEST_F(TitleBar, ShowsLogoCloseAndMinimiseAtTheirPlacesAndNoAlertButton) {
  Start();
  // The start-up chain (mirror file, launcher version, sign-in stage) ends with the login screen; both frames
  // compared below must show it.
  WaitForDetachedThreads();
  RunFrame();
  // The layout puts the pieces where the window's frame would be: logo at the left, close and minimise at the right.
  InterfaceObject* strip = Interface::titleBar.Get();
  EXPECT_EQ(strip->pixelPosition, (VECTOR2<int, int>{0, 0}));
  EXPECT_EQ(strip->pixelSize, (VECTOR2<int, int>{kWidth, 47}));
  EXPECT_EQ(Interface::closeButton->pixelPosition, (VECTOR2<int, int>{968, 15}));
  EXPECT_EQ(Interface::minimizeButton->pixelPosition, (VECTOR2<int, int>{936, 15}));
  EXPECT_TRUE(Interface::alertButton->IsHidden());
  EXPECT_TRUE(Interface::loginButton->IsHidden());
  EXPECT_TRUE(Interface::logoutButton->IsHidden());
  EXPECT_TRUE(Interface::linkSteamAccountButton->IsHidden());

  const Image full = graphics_test::ReadBack(GraphicsSwapChain);
  ASSERT_EQ(full.width, static_cast<UINT>(kWidth));
  const std::string screenshot = std::string(VORNAK_PROGRAM_DIR) + "/../launcher_title_bar.png";
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, screenshot)) << screenshot;

  // The same frame without the logo, close and minimise buttons: each one's pixels are its own.
  InterfaceObject* logo = Find(strip, [](InterfaceObject* o) { return o->GetType() == int(EInterfaceType::InterfaceTexture); });
  ASSERT_NE(logo, nullptr);
  logo->visible = false;
  Interface::closeButton->visible = false;
  Interface::minimizeButton->visible = false;
  RunFrame();
  const Image bare = graphics_test::ReadBack(GraphicsSwapChain);
  EXPECT_GT(DifferingPixels(full, bare, 10, 7, 115, 39), 300) << "logo";
  EXPECT_GT(DifferingPixels(full, bare, 968, 15, 985, 32), 20) << "close";
  EXPECT_GT(DifferingPixels(full, bare, 936, 15, 953, 32), 20) << "minimise";
  // Outside them the frames agree: the strip, the background and the options button.
  EXPECT_EQ(DifferingPixels(full, bare, 200, 0, 900, 47), 0);
  EXPECT_EQ(DifferingPixels(full, bare, 0, 47, kWidth, kHeight), 0);

  // The alert button's place shows nothing of it; shown, it would.
  EXPECT_EQ(DifferingPixels(full, bare, 120, 7, 152, 39), 0) << "alert";
  Interface::alertButton->Show();
  RunFrame();
  const Image alert = graphics_test::ReadBack(GraphicsSwapChain);
  EXPECT_GT(DifferingPixels(alert, bare, 120, 7, 152, 39), 20);
}

TEST_F(TitleBar, DraggingTheStripMovesTheWindowByThePointersTravel) {
  Start();
  RECT before{};
  ASSERT_TRUE(GetWindowRect(MainWindow, &before));
  InterfaceObject* strip = Interface::titleBar.Get();
  {
    LOCK interfaceLock(&InterfaceMutex);
    // The press starts on the logo, which lets it through to the strip.
    Interface::OnMouseMove({40, 20});
    Interface::OnLeftButtonDown({40, 20});
    Interface::OnMouseMove({43, 21});  // under the drag threshold: no drag yet
  }
  {
    LOCK moveLock(&WindowMoveMutex);
    EXPECT_EQ(WindowDrag.anchorX, NoPosition.x);
  }
  {
    LOCK interfaceLock(&InterfaceMutex);
    Interface::OnMouseMove({50, 25});
  }
  {
    LOCK moveLock(&WindowMoveMutex);
    EXPECT_EQ(WindowDrag.anchorX, before.left + 50);
    EXPECT_EQ(WindowDrag.anchorY, before.top + 25);
    EXPECT_EQ(WindowDrag.originLeft, before.left);
    EXPECT_EQ(WindowDrag.originTop, before.top);
  }
  // Later moves of the same drag keep the anchor; the strip itself never moves.
  {
    LOCK interfaceLock(&InterfaceMutex);
    Interface::OnMouseMove({80, 40});
  }
  RunFrame();
  EXPECT_EQ(strip->pixelPosition, (VECTOR2<int, int>{0, 0}));
  {
    LOCK moveLock(&WindowMoveMutex);
    EXPECT_EQ(WindowDrag.anchorX, before.left + 50);
  }
  // The main thread moves the window with the screen pointer.
  ApplyWindowDrag(POINT{before.left + 50 + 30, before.top + 25 + 40});
  RECT after{};
  ASSERT_TRUE(GetWindowRect(MainWindow, &after));
  EXPECT_EQ(after.left, before.left + 30);
  EXPECT_EQ(after.top, before.top + 40);

  {
    LOCK interfaceLock(&InterfaceMutex);
    Interface::OnLeftButtonUp({80, 40});
  }
  LOCK moveLock(&WindowMoveMutex);
  EXPECT_EQ(WindowDrag.anchorX, NoPosition.x);
  EXPECT_EQ(WindowDrag.anchorY, NoPosition.y);
}

TEST_F(TitleBar, MinimiseAndCloseButtons) {
  Start();
  EXPECT_FALSE(IsIconic(MainWindow));
  Click(Interface::minimizeButton.Get());
  EXPECT_TRUE(IsIconic(MainWindow));
  EXPECT_EQ(QuitState.load(), 0);

  Click(Interface::closeButton.Get());
  EXPECT_EQ(QuitState.load(), 1);
  // No download job starts once the launcher quits.
  Interface::downloadQueue.push_back(DownloadJob_t{});
  RunFrame();
  EXPECT_EQ(Interface::downloadQueue.size(), 1u);
}

// The options button: the third 17-px button from the right.
VECTOR2<int, int> OptionsButton() { return {904 + 8, 15 + 8}; }

TEST_F(TitleBar, LauncherMenuOpensUnderTheOptionsButtonWithCreditsAndOneRowPerLanguage) {
  Start();
  Click(OptionsButton());
  ASSERT_TRUE(Interface::popupMenu);
  EXPECT_EQ(Interface::popupMenuName, u"LauncherMenu");
  InterfaceObject* menu = Interface::popupMenu.Get();
  const std::size_t rows = 2 + LanguageTable.size();
  EXPECT_EQ(menu->pixelPosition, (VECTOR2<int, int>{kWidth - 350, 47}));
  EXPECT_EQ(menu->pixelSize, (VECTOR2<int, int>{350, static_cast<int>(30 * rows)}));
  ASSERT_EQ(menu->children.size(), rows);
  EXPECT_EQ(CaptionOf(menu->children[0].Get()), Translate("LauncherMenu.CreditsAndLicense"));
  EXPECT_EQ(CaptionOf(menu->children[1].Get()), Translate("LauncherMenu.Language"));
  std::size_t row = 2;
  for (const auto& [code, info] : LanguageTable) {
    InterfaceObject* entry = menu->children[row].Get();
    EXPECT_EQ(CaptionOf(entry), info.nativeName);
    EXPECT_EQ(entry->pixelPosition, (VECTOR2<int, int>{kWidth - 350, static_cast<int>(47 + 30 * row)}));
    ++row;
  }
  // The heading has no action: clicking it only closes the menu.
  Click(CentreOf(menu->children[1].Get()));
  EXPECT_FALSE(Interface::popupMenu);
  EXPECT_EQ(CurrentLanguage, "en");

  // Credits open the licence file.
  Click(OptionsButton());
  ASSERT_TRUE(Interface::popupMenu);
  Click(CentreOf(Interface::popupMenu->children[0].Get()));
  ASSERT_EQ(shellOpened_.size(), 1u);
  EXPECT_EQ(shellOpened_[0], u"data\\license.txt");
  EXPECT_FALSE(Interface::popupMenu);

  // A second click on the options button closes the menu it opened.
  Click(OptionsButton());
  EXPECT_TRUE(Interface::popupMenu);
  Click(OptionsButton());
  EXPECT_FALSE(Interface::popupMenu);
}

TEST_F(TitleBar, TheLauncherMenuReplacesTheGameMenu) {
  Start();
  std::vector<PopupMenuEntry_t> entries(3);
  {
    InterfaceLocks locks;
    Interface::ShowPopupMenu(entries, {970, 380, 1000, 410}, u"GameMenu", 250);
    Interface::popupMenuJustOpened = false;
  }
  RunFrame();
  ASSERT_TRUE(Interface::popupMenu);
  EXPECT_EQ(Interface::popupMenu->pixelPosition, (VECTOR2<int, int>{750, 290}));
  Click(OptionsButton());
  ASSERT_TRUE(Interface::popupMenu);
  EXPECT_EQ(Interface::popupMenuName, u"LauncherMenu");
  EXPECT_EQ(Interface::popupMenu->pixelSize.x, 350);
  int menus = 0;
  for (const RootObjectEntry_t& root : Interface::RootObjects)
    if (root.object && root.object->depth == 1000) ++menus;
  EXPECT_EQ(menus, 1);
}

TEST_F(TitleBar, ChoosingALanguageChangesNothingOnScreenAndIsSavedAtShutdown) {
  Start();
  const std::string caption = CaptionOf(FindButton(Interface::loginScreen.Get(), Translate("ContinueWithoutLogin")));
  Click(OptionsButton());
  InterfaceObject* german = FindButton(Interface::popupMenu.Get(), "Deutsch");
  ASSERT_NE(german, nullptr);
  Click(german);
  EXPECT_EQ(CurrentLanguage, "de");
  EXPECT_FALSE(Interface::popupMenu);
  EXPECT_EQ(CaptionOf(FindButton(Interface::loginScreen.Get(), caption)), caption);

  // The application's shutdown writes the settings last. (The screens are released first here, while the device
  // still frees what they made; the hook the shutdown calls then finds nothing left.)
  InstallScreenHooks();
  Interface::Shutdown();
  started_ = false;
  EXPECT_FALSE(Interface::titleBar);
  EXPECT_TRUE(Interface::RootObjects.empty());
  ReleaseInterfaceRenderer();
  Shutdown();
  std::ifstream file(SettingsFilePath);
  ASSERT_TRUE(file.good());
  std::stringstream contents;
  contents << file.rdbuf();
  CurrentLanguage = "en";
  ASSERT_EQ(LoadSettings(), SettingsLoad::Loaded) << contents.str();
  EXPECT_EQ(CurrentLanguage, "de") << contents.str();
}

}  // namespace
}  // namespace screens_test
