// The news panel of a game page against a web host on loopback: the boxes after the news thread, the picture
// cache, answers the launcher must not trust, the arrows, the menus over the strip, and a screenshot.
#include <gtest/gtest.h>

#include <set>

#include "launcher/news.h"
#include "news_fixture.h"

namespace news_test {
namespace {

std::vector<services::NewsItem> Items(int count) {
  std::vector<services::NewsItem> items;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    items.push_back({"Headline " + n, "Short text " + n, "news/images/p" + n + ".png", "news/item-" + n, i});
  }
  return items;
}

class NewsPanelTest : public NewsTest {
 protected:
  void SetUp() override {
    NewsTest::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 1; i <= 5; ++i)
      news_->SetPicture("p" + std::to_string(i) + ".png", Picture(static_cast<std::uint8_t>(40 * i), 80, 160));
  }

  // Starts the interface, opens the games screen and waits for Gravelon's news thread.
  InterfaceObject* ShowPanel() {
    StartUpToTheLoginScreen();
    ShowGamesScreen();
    Settle();
    return NewsPanel(GravelonPage());
  }

  std::set<std::string> CacheEntries() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("data/cache")) names.insert(entry.path().filename());
    return names;
  }

  // The pointer rests on object for a number of frames.
  void Hover(InterfaceObject* object, int frames) {
    {
      LOCK interfaceLock(&InterfaceMutex);
      Interface::OnMouseMove(CentreOf(object));
    }
    for (int i = 0; i < frames; ++i) RunFrame();
  }
  void MoveAway() {
    {
      LOCK interfaceLock(&InterfaceMutex);
      Interface::OnMouseMove({500, 400});
    }
    RunFrame();
  }
};

TEST_F(NewsPanelTest, TheItemsAppearAsBoxesWithCachedPicturesOnTheGamePage) {
  news_->SetItems("gravelon", "en", Items(3));
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(WebRequests("/launcher_api.php?action=get_news&place=gravelon&lang=en"), 1);

  // The strip: 250 px high across the window at the top of the page, the boxes side by side from its left.
  EXPECT_EQ(panel->pixelPosition, GravelonPage()->pixelPosition);
  EXPECT_EQ(panel->pixelSize, (VECTOR2<int, int>{kWidth, 250}));
  ScrollBox* strip = Strip(panel);
  ASSERT_EQ(strip->children.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    InterfaceObject* box = strip->children[i].Get();
    SCOPED_TRACE(i);
    EXPECT_EQ(box->pixelSize, (VECTOR2<int, int>{250, 250}));
    EXPECT_EQ(box->pixelPosition.x, panel->pixelPosition.x + 250 * static_cast<int>(i));
    EXPECT_EQ(box->pixelPosition.y, panel->pixelPosition.y);
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(BoxTexts(box), (std::vector<std::string>{"Headline " + n, "Short text " + n}));

    // The picture comes from the cache file named after its URL, which holds what the host served.
    const std::string url = WebHost() + "/news/images/p" + n + ".png";
    const std::string cached = "data/cache/" + NewsPictureCacheName(url);
    EXPECT_EQ(ReadAll(cached), Picture(static_cast<std::uint8_t>(40 * (i + 1)), 80, 160));
    InterfaceTexture* picture = BoxPicture(box);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->texture);
    EXPECT_EQ(picture->texture->path, cached);
    EXPECT_EQ(picture->pixelSize, (VECTOR2<int, int>{225, 125}));
    EXPECT_TRUE(picture->clickThrough);
  }
  // Only the pictures are in the cache: no temporary file is left, nothing outside it was written.
  std::set<std::string> expected;
  for (int i = 1; i <= 3; ++i)
    expected.insert(NewsPictureCacheName(WebHost() + "/news/images/p" + std::to_string(i) + ".png"));
  EXPECT_EQ(CacheEntries(), expected);

  // A click on a box (its headline lets the click through) opens the item's page on the web host.
  Click(FindText(strip->children[1].Get(), "Headline 2"));
  ASSERT_EQ(shellOpened_.size(), 1u);
  EXPECT_EQ(shellOpened_[0], Utf8ToUtf16(WebHost() + "/news/item-2"));
}

TEST_F(NewsPanelTest, EachGameGetsOneNewsThreadAndCachedPicturesAreNotFetchedAgain) {
  news_->SetItems("gravelon", "en", Items(2));
  ShowPanel();
  EXPECT_EQ(news_->AnswerRequests(), 1);
  EXPECT_EQ(news_->PictureRequests(), 2);

  // Selecting the same game again starts nothing; the other edition (same news place) starts its own thread once,
  // which takes the pictures from the cache.
  Game_t& publicTest = Interface::games.at("Gravelon (public test)");
  Click(Interface::games.at("Gravelon").listButton.Get());
  Click(publicTest.listButton.Get());
  Settle();
  Click(publicTest.listButton.Get());
  Click(Interface::games.at("Gravelon").listButton.Get());
  Settle();
  EXPECT_EQ(news_->AnswerRequests(), 2);
  EXPECT_EQ(news_->PictureRequests(), 2);
  ASSERT_NE(NewsPanel(publicTest.page.Get()), nullptr);
  EXPECT_EQ(Strip(NewsPanel(publicTest.page.Get()))->children.size(), 2u);
  EXPECT_EQ(Strip(NewsPanel(GravelonPage()))->children.size(), 2u);
}

// Whatever the API answers wrongly, the page stays as it was and nothing is fetched or cached.
TEST_F(NewsPanelTest, BrokenOrErrorAnswersMakeNoPanel) {
  const std::vector<std::tuple<const char*, std::string, int>> answers = {
      {"not JSON", "<html><body>Bad gateway</body></html>", 502},
      {"cut off", R"({"error":0,"news":[{"Headline":"A","Image":"news/images/p1.png"})", 200},
      {"error code", R"({"error":3,"news":[{"Headline":"A","Image":"news/images/p1.png"}]})", 200},
      {"error as text", R"({"error":"0","news":[{"Image":"news/images/p1.png"}]})", 200},
      {"no news", R"({"error":0})", 200},
      {"a key of another type", R"({"error":0,"news":[{"Headline":"A","Image":"news/images/p1.png"},{"Link":1}]})",
       200},
      {"too long", R"({"error":0,"news":[{"Headline":")" + std::string(NewsAnswerLimit, 'x') + R"("}]})", 200},
  };
  for (const auto& [name, body, status] : answers) {
    SCOPED_TRACE(name);
    news_->SetAnswer("gravelon", "en", body, status);
    StartUpToTheLoginScreen();
    ShowGamesScreen();
    const std::size_t children = GravelonPage()->children.size();
    Settle();
    EXPECT_EQ(NewsPanel(GravelonPage()), nullptr);
    EXPECT_EQ(GravelonPage()->children.size(), children);
    EXPECT_EQ(news_->PictureRequests(), 0);
    EXPECT_TRUE(CacheEntries().empty());
    Interface::Shutdown();
    started_ = false;
    ResetInterfaceState();
  }
  EXPECT_EQ(news_->AnswerRequests(), static_cast<int>(answers.size()));
}

TEST_F(NewsPanelTest, NoHostMeansNoPanel) {
  HostSettings_t hosts = GetHostSettings();
  hosts.web = {"127.0.0.1", 1};
  SetHostSettings(hosts);
  EXPECT_EQ(ShowPanel(), nullptr);
}

// The news client checks the host's certificate against ca-bundle.crt and its name against the host's.
TEST_F(NewsPanelTest, HostsWithoutATrustedCertificateForTheirNameAreNotAsked) {
  const std::vector<std::pair<const char*, const services::Identity*>> hosts = {
      {"another CA", &certificates_->otherServer}, {"another name", &certificates_->wrongName}};
  for (const auto& [name, identity] : hosts) {
    SCOPED_TRACE(name);
    services::NewsApi api;
    services::WebServer server(*identity);
    api.AddRoutes(server);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    HostSettings_t settings = GetHostSettings();
    settings.web = {"localhost", server.Port()};
    SetHostSettings(settings);
    EXPECT_EQ(ShowPanel(), nullptr);
    EXPECT_EQ(api.AnswerRequests(), 0);
    Interface::Shutdown();
    started_ = false;
    ResetInterfaceState();
  }
}

TEST_F(NewsPanelTest, PicturesThatCannotBeFetchedLeaveAnEmptyPictureAndNoCacheFile) {
  std::vector<services::NewsItem> items = Items(4);
  items[0].image = "news/images/missing.png";  // 404: an error page is not a picture
  items[1].image = "";                         // no picture
  items[2].image = "news/images/p3.png\r\nX-Injected: 1";  // no request line may be broken up
  items[3].image = "../../../outside.png";     // still a file in the cache folder
  news_->SetPicture("outside.png", Picture(1, 2, 3));
  news_->SetItems("gravelon", "en", items);
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  ScrollBox* strip = Strip(panel);
  ASSERT_EQ(strip->children.size(), 4u);  // every item has its box
  for (int i = 0; i < 3; ++i) {
    InterfaceTexture* picture = BoxPicture(strip->children[i].Get());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(!picture->texture || picture->texture->view == nullptr) << i;
  }
  EXPECT_EQ(WebRequests("/news/images/missing.png"), 1);
  EXPECT_EQ(WebRequests("/news/images/p3.png"), 0);
  // The host normalises "/../../../outside.png" as a path; whatever came, it went into the cache folder only.
  const std::string outsideName = NewsPictureCacheName(WebHost() + "/../../../outside.png");
  EXPECT_EQ(outsideName.find('/'), std::string::npos);
  for (const std::string& name : CacheEntries()) EXPECT_EQ(name, outsideName);
  EXPECT_FALSE(std::filesystem::exists("outside.png"));
  EXPECT_FALSE(std::filesystem::exists("../outside.png"));
}

// A file already in the cache is used as it is: not fetched again, not replaced.
TEST_F(NewsPanelTest, ACachedPictureIsUsedUnchanged) {
  news_->SetItems("gravelon", "en", Items(1));
  const std::string cached = "data/cache/" + NewsPictureCacheName(WebHost() + "/news/images/p1.png");
  const std::string earlier = Picture(9, 9, 9);
  WriteAll(cached, earlier);
  ASSERT_NE(ShowPanel(), nullptr);
  EXPECT_EQ(news_->PictureRequests(), 0);
  EXPECT_EQ(ReadAll(cached), earlier);
}

TEST_F(NewsPanelTest, EmptyNewsShowAnEmptyStripWithoutArrows) {
  news_->SetItems("gravelon", "en", {});
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(Strip(panel)->children.empty());
  const std::vector<InterfaceObject*> arrows = Arrows(panel);
  ASSERT_EQ(arrows.size(), 2u);
  EXPECT_TRUE(arrows[0]->IsHidden());
  EXPECT_TRUE(arrows[1]->IsHidden());
}

TEST_F(NewsPanelTest, FourBoxesFitTheWindowAndNeedNoArrows) {
  news_->SetItems("gravelon", "en", Items(4));
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  const std::vector<InterfaceObject*> arrows = Arrows(panel);
  EXPECT_TRUE(arrows[0]->IsHidden());
  EXPECT_TRUE(arrows[1]->IsHidden());
}

TEST_F(NewsPanelTest, TheArrowsScrollTheStripWhileThePointerRestsOnThem) {
  news_->SetItems("gravelon", "en", Items(5));
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  ScrollBox* strip = Strip(panel);
  const std::vector<InterfaceObject*> arrows = Arrows(panel);
  ASSERT_EQ(arrows.size(), 2u);
  InterfaceObject* left = arrows[0];
  InterfaceObject* right = arrows[1];
  EXPECT_EQ(left->pixelPosition, panel->pixelPosition);
  EXPECT_EQ(right->pixelPosition.x, kWidth - 25);
  EXPECT_EQ(right->pixelSize, (VECTOR2<int, int>{25, 250}));
  EXPECT_EQ(screens_test::CaptionOf(left), "\u2B9C");
  EXPECT_EQ(screens_test::CaptionOf(right), "\u2B9E");
  EXPECT_TRUE(left->IsHidden());
  EXPECT_FALSE(right->IsHidden());

  // 10 px per frame to the left; the left arrow shows as soon as the strip has moved.
  Hover(right, 3);
  EXPECT_EQ(strip->scroll.x, -30);
  EXPECT_FALSE(left->IsHidden());
  Hover(right, 30);
  EXPECT_EQ(strip->scroll.x, -250);  // the end of the row: 5 × 250 − 1000
  EXPECT_TRUE(right->IsHidden());
  const int boxX = strip->children.front()->pixelPosition.x;
  EXPECT_EQ(boxX, -250);

  // Leaving the arrow stops the strip; the left arrow brings it back to the start.
  MoveAway();
  RunFrame();
  EXPECT_EQ(strip->scroll.x, -250);
  Hover(left, 40);
  EXPECT_EQ(strip->scroll.x, 0);
  EXPECT_TRUE(left->IsHidden());
  EXPECT_FALSE(right->IsHidden());
}

TEST_F(NewsPanelTest, AnOpenMenuHidesTheWholePanel) {
  news_->SetItems("gravelon", "en", Items(2));
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->IsHidden());
  Click(VECTOR2<int, int>{904 + 8, 15 + 8});  // the options button opens the launcher menu
  ASSERT_TRUE(Interface::popupMenu);
  RunFrame();
  EXPECT_TRUE(panel->IsHidden());
  Click(VECTOR2<int, int>{904 + 8, 15 + 8});  // and closes it
  RunFrame();
  EXPECT_FALSE(Interface::popupMenu);
  EXPECT_FALSE(panel->IsHidden());
}

TEST_F(NewsPanelTest, ALongHeadlineLeavesTheRestOfTheBoxToTheShortText) {
  std::vector<services::NewsItem> items = Items(2);
  items[1].headline = "A headline long enough to need more than one line in the narrow box";
  items[1].shortText = std::string(2000, 'w');
  items.push_back({std::string(600, 'W') + " " + std::string(600, 'W'), "no room", "", "", 0});
  news_->SetItems("gravelon", "en", items);
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  ScrollBox* strip = Strip(panel);
  ASSERT_EQ(strip->children.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    InterfaceObject* box = strip->children[i].Get();
    InterfaceObject* headline = box->children[0].Get();
    InterfaceObject* text = box->children[1].Get();
    const int h = headline->pixelSize.y;
    EXPECT_EQ(headline->pixelPosition.y - box->pixelPosition.y, 132);
    EXPECT_EQ(text->pixelPosition.y - box->pixelPosition.y, 135 + h);
    EXPECT_EQ(text->pixelSize.y, 115 - h);
    EXPECT_EQ(headline->pixelSize.x, 225);  // 90 % of the box
  }
  EXPECT_GT(strip->children[1]->children[0]->pixelSize.y, strip->children[0]->children[0]->pixelSize.y);
  // A headline taller than the room leaves no short text at all (and no text of negative height).
  EXPECT_EQ(BoxTexts(strip->children[2].Get()).size(), 1u);
}

// The games screen with its news panel, drawn by the offscreen OpenGL back end.
class NewsPanelScreenshot : public NewsPanelTest {
 protected:
  NewsPanelScreenshot() { backend_ = platform::d3d11::Backend::Offscreen; }
};

TEST_F(NewsPanelScreenshot, TheGamesScreenWithTheDemoNews) {
  // The services' own demo items and pictures.
  InterfaceObject* panel = ShowPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(Strip(panel)->children.size(), 5u);
  RunFrame();
  const std::string path = std::string(VORNAK_PROGRAM_DIR) + "/../launcher_news_panel.png";
  EXPECT_TRUE(SaveScreenshot(GraphicsSwapChain, path)) << path;

  // The first picture is drawn where its box puts it: the demo picture's colours, not the background.
  const graphics_test::Image image = graphics_test::ReadBack(GraphicsSwapChain);
  InterfaceTexture* picture = BoxPicture(Strip(panel)->children.front().Get());
  ASSERT_NE(picture, nullptr);
  const graphics_test::Pixel inside =
      image.At(static_cast<UINT>(picture->pixelPosition.x + 5), static_cast<UINT>(picture->pixelPosition.y + 5));
  EXPECT_LT(std::abs(inside[0] - 0x1B) + std::abs(inside[1] - 0x3A) + std::abs(inside[2] - 0x5C), 60)
      << inside[0] << "," << inside[1] << "," << inside[2];
  // The right arrow is drawn over the strip's right edge: white at alpha 30 over the picture behind it.
  EXPECT_FALSE(Arrows(panel)[1]->IsHidden());
}

}  // namespace
}  // namespace news_test
