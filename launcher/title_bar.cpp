// The title bar the borderless window draws for itself (drag strip, close, minimise, logo, alert and options
// buttons, account buttons), the popup menus and the launcher menu.
#include <algorithm>

#include "foundation/locks.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/image/texture_cache.h"
#include "graphics/text/text_layout.h"
#include "interface/color_rect.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/texture.h"
#include "launcher/popup_menu.h"
#include "launcher/screen_builders.h"
#include "launcher/screen_parts.h"
#include "launcher/screens.h"
#include "platform/window.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/translations.h"
#include "process/window.h"

// Name of the popup menu now shown. ShowPopupMenu sets it, and ToggleLauncherMenu compares it with
// u"LauncherMenu" to choose between closing that menu and opening it.
std::u16string Interface::popupMenuName;

using namespace screens;

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

// The first Drag event of a drag anchors the window move at the pointer; the main thread moves the window while
// the anchor is set. The strip itself stays where it is.
void OnTitleBarDrag(InterfaceObject* strip, CustomArg, void*) {
  {
    // The main thread reads WindowDrag while it moves the window, so both the anchor and the
    // origin are written under WindowMoveMutex.
    LOCK moveLock(&WindowMoveMutex);
    RECT rect{};
    // The anchor is set only while it still equals NoPosition, so the later Drag events of the
    // same drag keep the first anchor. If GetWindowRect fails, the anchor stays unset and the next
    // Drag tries again.
    if (WindowDrag.anchorX == NoPosition.x && WindowDrag.anchorY == NoPosition.y &&
        GetWindowRect(MainWindow, &rect)) {
      // The anchor is in screen coordinates: the window's left edge plus the pointer's x inside
      // the window. For example, a window at left 300 with the pointer at x 40 gives anchorX 340.
      WindowDrag.anchorX = rect.left + Interface::MousePosition.x;
      WindowDrag.anchorY = rect.top + Interface::MousePosition.y;
      WindowDrag.originLeft = rect.left;
      WindowDrag.originTop = rect.top;
    }
  }
  // Undoes the offset the drag gave the strip, so the strip stays put while the window moves under
  // the pointer.
  strip->SetPixelOffset({0, 0});
}

// Setting the anchor back to NoPosition ends the main thread's move and lets the next drag anchor
// afresh.
void OnTitleBarDrop(InterfaceObject* strip, CustomArg, void*) {
  {
    LOCK moveLock(&WindowMoveMutex);
    WindowDrag.anchorX = NoPosition.x;
    WindowDrag.anchorY = NoPosition.y;
  }
  strip->SetPixelOffset({0, 0});
}

// A text button of the title bar: as large as its label in the 16-px font (measured at most 200 px wide), placed
// left of relativeTo, hidden.
SharedPointer<InterfaceObject> AccountButton(Graphics::Device_t* device, InterfaceObject* strip,
                                             InterfaceObject* relativeTo, const std::string& key,
                                             const InterfaceObject::EventCallback& onClick) {
  const std::string label = Translate(key);
  // The measured size is written into the shared defaultButtonStyle before the Button is built. It
  // stays there after this call, so later buttons see the last measured size.
  Interface::defaultButtonStyle.size = CaptionSize(device, label, FontSize_t(16), 200);
  // The button sits left of relativeTo with a -15 px offset. Buttons that share the same
  // relativeTo share the same spot.
  SharedPointer<Button> button(new Button(strip, relativeTo, Beside(LeftOf, -15, 0, End, Start, 2, false)));
  button->AddText(device, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
                  Placed(0, 0, Start, Start), label, FontSize_t(16), {});
  button->SetOnClick(onClick, {}, nullptr);
  button->Hide();
  strip->AddChild(button);
  return button;
}

// Adapts a plain function to the EventCallback signature; the object, argument and user data are
// ignored.
InterfaceObject::EventCallback Do(void (*action)()) {
  return [action](InterfaceObject*, CustomArg, void*) { action(); };
}

}  // namespace

// Sets QuitState to 1 atomically and discards the previous value.
void OnCloseButtonClick(InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) { QuitState.exchange(1); }

void OnMinimizeButtonClick(InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
  ShowWindow(MainWindow, SW_MINIMIZE);
}

void Interface::InitializeMenu() {
  // BuildDevice is used when it is set; otherwise GraphicsDevice is used.
  Graphics::Device_t* device = BuildDevice != nullptr ? BuildDevice : GraphicsDevice;
  const int width = windowSize.width;

  // Close sits at the end edge of the window. Minimise is placed beside it to its left and options
  // beside minimise, so the three form a chain from right to left.
  closeButton = AddTextureButton(device, nullptr, nullptr, Placed(-15, 15, End, Start, 2, false), 17, 17,
                                 "data/textures/close.dds", "data/textures/close_active.dds",
                                 "data/textures/close_active.dds", false, OnCloseButtonClick);
  minimizeButton = AddTextureButton(device, nullptr, closeButton.Get(), Beside(LeftOf, -15, 0, End, Start, 2, false),
                                    17, 17, "data/textures/minimize.dds", "data/textures/minimize_active.dds",
                                    "data/textures/minimize_active.dds", false, OnMinimizeButtonClick);
  // Close and minimise are root objects, not children of the strip, so they are not part of the
  // draggable strip.
  AddRootObject(closeButton);
  AddRootObject(minimizeButton);

  // The strip is the full window width and 47 px high, in white at alpha 30.
  titleBar.Reset(new InterfaceColorRect(device, nullptr, nullptr, InterfaceSize_t(100.0, 47.0, PercentWindowWidth, Pixels),
                                        Placed(0, 0, Start, Start), ColorRGBA(255, 255, 255, 30)));
  InterfaceObject* strip = titleBar.Get();
  // draggable is set so that the Drag and Drop handlers below receive the strip's drag.
  strip->draggable = true;
  strip->SetOnDrag(OnTitleBarDrag, {}, nullptr);
  strip->SetOnDrop(OnTitleBarDrop, {}, nullptr);
  AddRootObject(titleBar);

  SharedPointer<TextureEntry_t> logoTexture;
  GetTexture(&logoTexture, device, "data/textures/vornak_logo.dds");
  SharedPointer<InterfaceObject> logo(new InterfaceTexture(device, strip, nullptr, PixelSize(105, 32),
                                                           Placed(10, 0, Start, Center), logoTexture, 0,
                                                           {0.0f, 0.0f}, {1.0f, 1.0f}, 1.0f));
  logo->SetClickThrough(true);  // a drag that starts on the logo moves the window
  strip->AddChild(logo);

  alertButton = AddTextureButton(device, strip, nullptr, Placed(120, 0, Start, Center), 32, 32,
                                 "data/textures/alert.dds", "data/textures/alert_hover.dds",
                                 "data/textures/alert_hover.dds", false, [](InterfaceObject*, CustomArg, void*) {
                                   // Checked for null because the news box may not exist when the
                                   // alert is clicked.
                                   if (importantNewsBox) importantNewsBox->Show();
                                 });
  alertButton->Hide();
  strip->AddChild(alertButton);

  // The anchor is the right 30 px of the 47-px bar, as x, y, z, w. For a window 1280 px wide it is
  // {1250, 0, 1280, 47}. It is captured by value now, so it does not follow a later change of
  // windowSize.
  const VECTOR4<int, int, int, int> menuAnchor{width - 30, 0, width, 47};
  SharedPointer<InterfaceObject> options = AddTextureButton(
      device, strip, minimizeButton.Get(), Beside(LeftOf, -15, 0, End, Start, 2, false), 17, 17,
      "data/textures/options_icon.dds", "data/textures/options_icon.dds", "data/textures/options_icon.dds", false,
      [menuAnchor](InterfaceObject*, CustomArg, void*) { ToggleLauncherMenu(menuAnchor); });
  strip->AddChild(options);

  // Login and logout are both placed left of options and so share one spot. Link-account is placed
  // left of logout.
  loginButton = AccountButton(device, strip, options.Get(), "Login", Do([] {
                                // Each screen is checked for null before it is hidden or shown.
                                if (loginButton) loginButton->Hide();
                                if (gamesScreen) gamesScreen->Hide();
                                if (loginScreen) loginScreen->Show();
                                if (errorText) errorText->Hide();
                              }));
  logoutButton = AccountButton(device, strip, options.Get(), "Logout", Do(&Interface::Logout));
  linkSteamAccountButton = AccountButton(device, strip, logoutButton.Get(), "LinkSteamAccount",
                                         Do([] { OpenWebPage("/account"); }));
}

void Interface::ToggleLauncherMenu(const VECTOR4<int, int, int, int>& anchor) {
  // Clicking options while the launcher menu is open closes it. Any other open popup is replaced
  // by ShowPopupMenu instead.
  if (popupMenu && popupMenuName == u"LauncherMenu") {
    ClosePopupMenu();
    return;
  }
  std::vector<PopupMenuEntry_t> entries;
  entries.push_back({Translate("LauncherMenu.CreditsAndLicense"), Do([] { ShellOpen(u"data\\license.txt", SW_SHOW); }),
                     {}, nullptr, {}});
  // This entry has no onClick, so ShowPopupMenu draws it as a heading row.
  entries.push_back({Translate("LauncherMenu.Language"), {}, {}, nullptr, {}});
  // One row per LanguageTable entry, in the table's order, under the heading.
  for (const auto& [code, info] : LanguageTable) {
    // Takes effect at the next start: the texts on screen were translated when they were built. The dispatch that
    // runs this holds InterfaceMutex, under which every thread copies the language.
    entries.push_back({info.nativeName,
                       [code = code](InterfaceObject*, CustomArg, void*) { CurrentLanguage = code; },
                       {}, nullptr, {}});
  }
  // The menu is 350 px wide; its height comes from the number of entries.
  ShowPopupMenu(entries, anchor, u"LauncherMenu", 350);
}

// anchor is left, top, right, bottom. The menu goes above the anchor when it fits and below it
// otherwise, and it starts at the anchor's left unless that would pass the window's right edge.
// For example, anchor {1250, 0, 1280, 47} with width 350 and height 120 gives y 47 (0-120 < 0) and
// x 930 (1280+350 > 1280).
VECTOR2<int, int> PopupMenuPlacement(const VECTOR4<int, int, int, int>& anchor, int width, int height,
                                     int windowWidth) {
  const int y = anchor.y - height >= 0 ? anchor.y - height : anchor.w;
  int x = anchor.z + width > windowWidth ? anchor.z - width : anchor.x;
  // Right-aligned to an anchor near the left edge, a wide menu would start left of the window.
  x = std::max(x, 0);
  return {x, y};
}

void Interface::ShowPopupMenu(const std::vector<PopupMenuEntry_t>& entries, const VECTOR4<int, int, int, int>& anchor,
                              const std::u16string& name, unsigned width) {
  // The interface locks are held for the whole removal and rebuild.
  InterfaceLocks locks;
  if (popupMenu) {
    // The old menu leaves the root list at once, but its release goes through
    // ReleaseRootObjectLater instead of happening here.
    RemoveRootObject(popupMenu);
    ReleaseRootObjectLater(&popupMenu);
  }
  popupMenuName = name;
  popupMenuJustOpened = true;

  const int w = static_cast<int>(width);
  // Each entry adds one PopupMenuRowHeight; an empty list gives a menu of height 0.
  const int h = PopupMenuRowHeight * static_cast<int>(entries.size());
  const VECTOR2<int, int> place = PopupMenuPlacement(anchor, w, h, windowSize.width);
  Graphics::Device_t* device = GraphicsDevice;
  popupMenu.Reset(new InterfaceColorRect(device, nullptr, nullptr, PixelSize(w, h),
                                         Placed(place.x, place.y, Start, Start, 1000, false), {0, 0, 0, 0}));
  InterfaceObject* menu = popupMenu.Get();

  const VECTOR4<float, float, float, float> none{0, 0, 0, 0};
  InterfaceObject* previous = nullptr;
  for (const PopupMenuEntry_t& entry : entries) {
    // An entry without onClick is a heading: its background stays at alpha 60 in all three states,
    // while other rows use 30, 50 and 40.
    const bool heading = !entry.onClick;
    const auto back = [&](std::uint8_t alpha) { return ColorRGBA(255, 255, 255, heading ? 60 : alpha); };
    // The first row is placed at the top of the menu, and each later row is placed below the one
    // before it.
    const InterfacePosition_t position = previous ? Beside(Below, 0, 0, Start, Start) : Placed(0, 0, Start, Start);
    SharedPointer<ColorButton> row(new ColorButton(device, menu, previous, PixelSize(w, PopupMenuRowHeight), position,
                                                   White, White, White, back(30), back(50), back(40), false, false,
                                                   SharedPointer<Button*>(), White, none, false, {0, 0, 0, 0}));
    menu->AddChild(row);
    row->AddText(device, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
                 Placed(0, 0, Start, Start), Utf8ToUtf32(entry.label), FontSize_t(18), {});
    // A heading row receives its empty onClick here.
    row->SetOnClick(entry.onClick, entry.arg, entry.userData);
    previous = row.Get();
  }
  // The menu becomes a root object only after all its rows are built.
  AddRootObject(popupMenu);
}
