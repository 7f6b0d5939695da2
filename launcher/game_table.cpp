// The game table and what the games screen shows of it: the two editions of Gravelon, their pages, their buttons in
// the game list, and the choice of the game shown.
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/image/texture_cache.h"
#include "interface/box.h"
#include "interface/button.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "interface/progress_bar.h"
#include "interface/texture.h"
#include "launcher/game.h"
#include "launcher/screen_builders.h"
#include "launcher/screens.h"
#include "platform/kernel.h"
#include "process/globals.h"
#include "process/translations.h"

using namespace screens;

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

// Every "#game" replaced by the title.
std::string WithTitle(const std::string& key, const std::string& title) {
  // Translates the key, then replaces each "#game" with the title; a key without the mark comes
  // back as its plain translation.
  std::string text = Translate(key);
  const std::string mark = "#game";
  // The search resumes right after the inserted title, so a title that itself holds "#game" is not
  // scanned again. For example, "Install #game" with the title "Gravelon" becomes "Install
  // Gravelon" after one replacement, and the next find starts at 8 + 8 = 16, past the text's end.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + title.size()))
    text.replace(at, mark.size(), title);
  return text;
}

// Whether Games/<name>/version.dat can be opened (read access, no sharing).
bool IsInstalled(const std::string& name) {
  // The version file's presence alone marks a game as installed: it is opened and closed without
  // being read, and any failure to open it counts as not installed.
  const std::u16string path = Utf8ToUtf16("Games/" + name + "/version.dat");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Rows without a status text are left alone; the text reaches the InterfaceText as UTF-32.
void SetStatus(Game_t& row, const std::string& text) {
  if (row.statusText)
    static_cast<InterfaceText*>(row.statusText.Get())->SetText(GraphicsDevice, GraphicsContext, Utf8ToUtf32(text));
}

// A page button from the primary look, as large as its caption at 25 px.
SharedPointer<InterfaceObject> PageButton(InterfaceObject* page, const std::string& key, int y,
                                          const InterfaceObject::EventCallback& onClick) {
  Graphics::Device_t* device = GraphicsDevice;
  const std::string caption = Translate(key);
  // The shared primary style is resized to this caption before the button is built from it, so
  // each button fits its own caption; afterwards the style keeps the size of the last caption
  // passed here.
  Interface::primaryButtonStyle.size = CaptionSize(device, caption, FontSize_t(25));
  SharedPointer<ColorButton> button(new ColorButton(device, page, nullptr, Placed(0, y, Center, End, 1, false),
                                                    Interface::primaryButtonStyle, 0, {0, 0, 0, 0}));
  button->AddText(device, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
                  Placed(0, 0, Start, Start), caption, FontSize_t(25), {});
  // An empty callback leaves the button without a click handler; the try-again and install buttons
  // are built that way here.
  if (onClick) button->SetOnClick(onClick, {}, nullptr);
  // Every page button starts hidden; which one shows is set later from the row's state, as
  // InitializeMainScreen does for the play button.
  button->Hide();
  page->AddChild(button);
  return button;
}

// The radio group of the game list's buttons, kept for the life of the program.
SharedPointer<Button*>& GameListGroup() {
  // Created on the first call and shared by every list button, so all of them belong to one group.
  static SharedPointer<Button*> group(new Button*(nullptr));
  return group;
}

}  // namespace

// Both start empty and are set in Initialize; AddGame reads them, so rows must be added after that
// to get full addresses.
std::string Interface::mirrorBaseUrl;
std::string Interface::downloadHostUrl;

// operator[] inserts an empty row, with no page or buttons, for a name that is not in the table.
Game_t& Interface::GetGame(const std::string& name) { return games[name]; }

void Interface::InitializeMainScreen() {
  if (gamesScreen) gamesScreen->Show();
  const std::set<std::string> selectors = {"Client", "Client_Windows", "Server", "Server_Windows", "DE", "EN"};
  // Both editions share product numbers, server path, program and news place; they differ in name,
  // title, version file and background. The public test's versionUrl is therefore downloadHostUrl
  // + "games/gravelon/version_dev.dat".
  AddGame(GravelonProductIds, "Gravelon", Translate("Games.Gravelon"), "games/gravelon/", "version.dat",
          u"Gravelon.exe", "data/textures/gravelon.png", u"ClientDebug.bat", u"GravelonDebugOutput.txt",
          u"Screenshots", "gravelon", selectors);
  AddGame(GravelonProductIds, "Gravelon (public test)", Translate("Games.GravelonPT"), "games/gravelon/",
          "version_dev.dat", u"Gravelon.exe", "data/textures/gravelon-dev.png", u"ClientDebug.bat",
          u"GravelonDebugOutput.txt", u"Screenshots", "gravelon", selectors);

  // Gravelon is selected first; a launch request then selects its own row instead. When the
  // requested name matches no row, SelectGame returns and Gravelon stays shown.
  SelectGame("Gravelon");
  if (!LaunchGameId.empty()) SelectGame(Utf16ToUtf8(LaunchGameId));

  const bool signedIn = !loggedInUserName.empty();
  for (auto& [name, row] : games) {
    const bool installed = IsInstalled(row.name);
    // Signed in, rows show a waiting or not-installed status and RequestOwnedGames follows. Signed
    // out, an installed game gets its play button at once with no update check, and only that case
    // starts a requested launch in this loop.
    if (signedIn) {
      SetStatus(row, installed ? Translate("CheckingForUpdates") : WithTitle("GameNotInstalled", row.title));
    } else if (!installed) {
      SetStatus(row, WithTitle("GameNotInstalledAndNotLoggedIn", row.title));
    } else {
      SetStatus(row, Translate("CannotCheckForUpdatesWhenNotLoggedIn"));
      if (row.playButton) row.playButton->Show();
      LaunchIfRequested(row);
    }
  }
  if (signedIn) RequestOwnedGames();
}

void Interface::AddGame(const std::vector<unsigned>& productIds, const std::string& name, const std::string& title,
                        const std::string& serverPath, const std::string& versionFile, const std::u16string& exe,
                        const std::string& image, const std::u16string& debugBatch,
                        const std::u16string& debugOutput, const std::u16string& screenshotsFolder,
                        const std::string& newsPlace, const std::set<std::string>& selectors) {
  // A name already in the table is ignored, so the first AddGame for a name wins. The index is the
  // row count before insertion: 0 for the first game.
  if (games.count(name) != 0) return;
  const int index = static_cast<int>(games.size());
  Game_t& row = games[name];
  row.productIds = productIds;
  row.name = name;
  row.title = title;
  // Files come from the mirror base and the version file from the download host; Initialize sets
  // both to the same address.
  row.baseUrl = mirrorBaseUrl + serverPath;
  row.versionUrl = downloadHostUrl + serverPath + versionFile;
  row.exe = exe;
  row.image = image;
  row.debugBatch = debugBatch;
  row.debugOutput = debugOutput;
  row.screenshotsFolder = screenshotsFolder;
  row.newsPlace = newsPlace;
  row.selectors = selectors;

  Graphics::Device_t* device = GraphicsDevice;
  row.page.Reset(new InterfaceBox(gamesScreen.Get(), nullptr,
                                  InterfaceSize_t(100.0, windowSize.height - 157, PercentWindowWidth, Pixels),
                                  Placed(0, 0, Start, Start, 0, false)));
  if (gamesScreen) gamesScreen->AddChild(row.page);
  row.page->Hide();
  InterfaceObject* page = row.page.Get();

  const std::u16string folder = Utf8ToUtf16("Games/" + name);
  // The callback captures folder and program by value, so it never touches the row; Play and
  // PlayOldVersion start the same program.
  const auto play = [folder, exe](InterfaceObject*, CustomArg, void*) { LaunchGame(folder, exe); };
  row.playButton = PageButton(page, "Play", -45, play);
  row.tryAgainButton = PageButton(page, "TryAgain", -45, {});
  // PlayOldVersion sits above the buttons at -45 by the height of the TryAgain caption at 25 px;
  // with a 30 px caption it lands at -75.
  const int tryAgainHeight = static_cast<int>(MeasureText(device, 1000, Translate("TryAgain"), FontSize_t(25)).y);
  row.playOldVersionButton = PageButton(page, "PlayOldVersion", -45 - tryAgainHeight, play);
  row.installGameButton = PageButton(page, "InstallGame", -45, {});

  row.progressBar.Reset(new ProgressBarWithColors(device, page, nullptr, PixelSize(windowSize.width - 40, 20),
                                                  Placed(0, -50, Center, End, 1, false),
                                                  ColorRGBA(255, 255, 255, 40), ColorRGBA(255, 255, 255, 100), 0.0f));
  row.progressBar->Hide();
  page->AddChild(row.progressBar);

  row.statusText = AddText(device, page, PixelSize(1000, 22), Placed(0, -22, Center, End, 1, false),
                           Translate("CheckingForLauncherUpdate"), FontSize_t(16), White, Center, Start);

  const VECTOR4<float, float, float, float> clear{0.0f, 0.0f, 0.0f, 0.0f};
  // List buttons fill a grid of five per row, each 200 by 90 px. The seventh game (index 6) lands
  // at x 200, y 90.
  SharedPointer<ColorButton> listButton(new ColorButton(
      device, gameList.Get(), nullptr, PixelSize(200, 90), Placed((index % 5) * 200, (index / 5) * 90, Start, Start),
      ColorGray(215), ColorGray(235), ColorGray(255), clear, ColorRGBA(255, 255, 255, 30),
      ColorRGBA(255, 255, 255, 15), true, false, GameListGroup(), White, ColorRGBA(255, 255, 255, 30), false,
      {0, 0, 0, 0}));
  listButton->AddText(device, InterfaceSize_t(100.0, 30.0, PercentParentWidth, Pixels), Placed(0, 0, Start, End, 2),
                      title, FontSize_t(14), {});
  SharedPointer<TextureEntry_t> logoTexture;
  // Every row's list button uses the same logo texture.
  GetTexture(&logoTexture, device, "data/textures/gravelon_logo.dds");
  SharedPointer<InterfaceObject> logo(new InterfaceTexture(device, listButton.Get(), nullptr, PixelSize(180, 55),
                                                           Placed(0, 5, Center, Start), logoTexture, 0,
                                                           {0.0f, 0.0f}, {1.0f, 1.0f}, 1.0f));
  // Clicks on the logo pass through to the list button beneath it.
  logo->SetClickThrough(true);
  listButton->AddChild(logo);
  // The name is captured by value, so each click looks the row up afresh in SelectGame.
  listButton->SetOnClick([name](InterfaceObject*, CustomArg, void*) { SelectGame(name); }, {}, nullptr);
  row.listButton = listButton;
  if (gameList) gameList->AddChild(listButton);
}

void Interface::SelectGame(const std::string& name) {
  const auto found = games.find(name);
  if (found == games.end()) return;
  Game_t& row = found->second;
  // Every page is hidden before the chosen one is shown, so at most one game page is visible; an
  // unknown name changes nothing.
  for (auto& [other, game] : games)
    if (game.page) game.page->Hide();
  if (row.page) row.page->Show();
  // Clicking the list button marks it within the shared radio group.
  if (row.listButton) static_cast<Button*>(row.listButton.Get())->Click();
  SetBackgroundImage(row.image);
  // The flag is set before the thread starts and is not reset here, so a row starts its news
  // thread only on its first selection.
  if (!row.newsLoaded) {
    row.newsLoaded = true;
    StartNewsThread(row);
  }
}
