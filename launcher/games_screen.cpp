// The background, the two button looks, the games screen with its games bar, the launcher-update box, the status
// and error lines, the global-alerts box, and the way from the login screen to the games screen without signing in.
#include "graphics/direct3d.h"
#include "graphics/image/texture_cache.h"
#include "interface/box.h"
#include "interface/color_rect.h"
#include "interface/interface.h"
#include "interface/progress_bar.h"
#include "interface/scroll_box.h"
#include "interface/texture.h"
#include "launcher/screen_builders.h"
#include "launcher/screen_parts.h"
#include "launcher/screens.h"
#include "process/translations.h"

namespace screens {

// Fills the whole window and is added as a root object. Initialize sets defaultBackgroundPath just
// before this call, and SetBackgroundImage later swaps this object's texture.
void BuildBackground(Graphics::Device_t* device) {
  SharedPointer<TextureEntry_t> texture;
  GetTexture(&texture, device, Interface::defaultBackgroundPath);
  Interface::background.Reset(new InterfaceTexture(
      device, nullptr, nullptr, InterfaceSize_t(100.0, 100.0, PercentWindowWidth, PercentWindowHeight),
      Placed(0, 0, Start, Start, 0, false), texture, 0, {0.0f, 0.0f}, {1.0f, 1.0f}, 1.0f));
  Interface::AddRootObject(Interface::background);
}

void BuildButtonStyles(Graphics::Device_t* device) {
  ButtonStyle_t& style = Interface::defaultButtonStyle;
  // Three shades of blue as text colours, with three fully transparent backgrounds, give text-only
  // buttons.
  style.textColour[0] = ColorRGBA(47, 174, 226, 255);
  style.textColour[1] = ColorRGBA(63, 190, 242, 255);
  style.textColour[2] = ColorRGBA(79, 206, 255, 255);
  for (int i = 0; i < 3; ++i) style.backColour[i] = {0.0f, 0.0f, 0.0f, 0.0f};
  // The primary look starts as a copy of the default, sized for the "Login" caption at 21 px;
  // PageButton later resizes it for each caption.
  Interface::primaryButtonStyle = style;
  Interface::primaryButtonStyle.size = CaptionSize(device, Translate("Login"), FontSize_t(21));
}

void BuildGamesScreen(Graphics::Device_t* device) {
  const int width = Interface::windowSize.width;
  // Starts 47 px below the window's top and is 47 px shorter than the window, so it ends at the
  // window's bottom edge.
  Interface::gamesScreen.Reset(new InterfaceBox(
      nullptr, nullptr, InterfaceSize_t(100.0, Interface::windowSize.height - 47, PercentWindowWidth, Pixels),
      Placed(0, 47, Start, Start, 0, false)));
  Interface::AddRootObject(Interface::gamesScreen);
  InterfaceObject* screen = Interface::gamesScreen.Get();

  const VECTOR4<float, float, float, float> none{0.0f, 0.0f, 0.0f, 0.0f};
  // The 90 px game list is anchored to the screen's bottom; AddGame places its buttons in rows of
  // 90 px inside it.
  Interface::gameList.Reset(new ScrollBoxWithBars(
      device, screen, nullptr, InterfaceSize_t(100.0, 90.0, PercentWindowWidth, Pixels),
      Placed(0, 0, Start, End, 1, false), none, none, none, none, 5.0, 0.0, false, InterfaceMargin_t(),
      InterfaceMargin_t(), InterfaceMargin_t(), InterfaceMargin_t()));
  screen->AddChild(Interface::gameList);

  // Placed against the window (no parent); the games screen ends at the window's bottom, so either way it sits
  // right above the game list.
  SharedPointer<InterfaceObject> bar(new InterfaceColorRect(
      device, nullptr, nullptr, InterfaceSize_t(100.0, 30.0, PercentWindowWidth, Pixels),
      Placed(0, -90, Start, End, 1, false), ColorRGBA(255, 255, 255, 30)));
  Interface::gamesBar = bar;
  AddText(device, bar.Get(), InterfaceSize_t(200.0, 1.0, FitTextWidth(Pixels), TextHeight), Placed(10, 0, Start, Center),
          Translate("Games"), TextFontSize, White, Start, Center);
  // The menu's anchor is the bar's rightmost 30 px, read once here. The button's callback keeps
  // this copy, so later changes to the bar's position do not reach it.
  const VECTOR4<int, int, int, int> anchor{width - 30, bar->pixelPosition.y, width,
                                           bar->pixelPosition.y + bar->pixelSize.y};
  // One icon path is passed for all three texture arguments.
  bar->AddChild(AddTextureButton(
      device, bar.Get(), nullptr, Placed(-7, 0, End, Center), 16, 16, "data/textures/options_icon.dds",
      "data/textures/options_icon.dds", "data/textures/options_icon.dds", false,
      [anchor](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) { Interface::ShowGameMenu(anchor); }));
  screen->AddChild(bar);
  // The screen stays hidden until InitializeMainScreen or ContinueWithoutLogin shows it.
  screen->Hide();
}

void BuildLauncherUpdateBox(Graphics::Device_t* device) {
  // Same place and size as the games screen. Frame shows it only while a download with an empty
  // game name (the launcher's own) runs, and hides it otherwise.
  Interface::launcherUpdateBox.Reset(new InterfaceBox(
      nullptr, nullptr, InterfaceSize_t(100.0, Interface::windowSize.height - 47, PercentWindowWidth, Pixels),
      Placed(0, 47, Start, Start, 0, false)));
  Interface::AddRootObject(Interface::launcherUpdateBox);
  InterfaceObject* box = Interface::launcherUpdateBox.Get();
  box->Hide();
  Interface::launcherUpdateProgressBar.Reset(new ProgressBarWithColors(
      device, box, nullptr, PixelSize(Interface::windowSize.width - 40, 20), Placed(0, -45, Center, End, 1, false),
      ColorRGBA(255, 255, 255, 40), ColorRGBA(255, 255, 255, 100), 0.0f));
  box->AddChild(Interface::launcherUpdateProgressBar);
  Interface::launcherUpdateText = AddText(device, box, PixelSize(1000, 20), Placed(0, -20, Center, End, 1, false),
                                          Translate("CheckingForLauncherUpdate"), SmallFontSize, White, Center, Start);
}

void BuildMessageLines(Graphics::Device_t* device) {
  // Both lines start empty and hidden as root objects. The status sits in the window's centre; the
  // error line sits 20 px above the bottom, in red.
  SharedPointer<InterfaceObject> status(new InterfaceText(
      device, nullptr, nullptr, InterfaceSize_t(50.0, 0.0, PercentWindowWidth, TextHeight),
      Placed(0, 0, Center, Center), std::string(), TextFontSize, White, Center, Center, false, {}));
  status->Hide();
  Interface::statusText = status;
  Interface::AddRootObject(status);

  SharedPointer<InterfaceObject> error(new InterfaceText(
      device, nullptr, nullptr, InterfaceSize_t(80.0, 0.0, FitTextWidth(PercentWindowWidth), TextHeight),
      Placed(0, -20, Center, End), std::string(), TextFontSize, ErrorRed, Center, Center, false, {}));
  error->Hide();
  Interface::errorText = error;
  Interface::AddRootObject(error);
}

void BuildImportantNewsBox(Graphics::Device_t* device) {
  // A red frame 300 px square. The inner rectangle, 290 by 258 px at (5, 37), leaves a 5 px border
  // on the sides and bottom and 37 px on top for the 37 px high heading.
  Interface::importantNewsBox.Reset(new InterfaceColorRect(device, nullptr, nullptr, PixelSize(300, 300),
                                                           Placed(10, 57, Start, Start, 100, false),
                                                           ColorRGBA(186, 31, 7, 200)));
  Interface::AddRootObject(Interface::importantNewsBox);
  InterfaceObject* box = Interface::importantNewsBox.Get();
  box->AddChild(SharedPointer<InterfaceObject>(new InterfaceColorRect(
      device, box, nullptr, PixelSize(290, 258), Placed(5, 37, Start, Start), ColorRGBA(189, 109, 10, 150))));
  AddText(device, box, PixelSize(263, 37), Placed(10, 0, Start, Start), Translate("ImportantNews"), FontSize_t(23),
          White, Start, Center);
  box->Hide();
}

}  // namespace screens

void SetBackgroundImage(const std::string& path) {
  // Does nothing until BuildBackground has made the background object.
  auto* background = static_cast<InterfaceTexture*>(Interface::background.Get());
  if (background == nullptr) return;
  SharedPointer<TextureEntry_t> texture;
  GetTexture(&texture, GraphicsDevice, path);
  // The old texture is moved out before the new one is set. It is evicted from the cache only when
  // it differs, so reselecting a game whose image yields the same cache entry keeps that entry
  // loaded.
  SharedPointer<TextureEntry_t> previous = std::move(background->texture);
  background->texture = texture;
  if (previous != texture) EvictTexture(previous);
}

void Interface::ContinueWithoutLogin() {
  // Leaves the login screen for the games screen and keeps the login button reachable;
  // InitializeMainScreen then finds no user name and sets each row's signed-out status.
  if (loginScreen) loginScreen->Hide();
  if (gamesScreen) gamesScreen->Show();
  if (loginButton) loginButton->Show();  // to sign in later
  if (errorText) errorText->Hide();
  InitializeMainScreen();
}
