// The news thread beside the frame thread: a language switch while it waits for the API, the interface stopping
// under it at every stage, and two threads caching the same pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "launcher/news.h"
#include "news_fixture.h"

namespace news_test {
namespace {

std::vector<services::NewsItem> Items(int count, const std::string& prefix) {
  std::vector<services::NewsItem> items;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    items.push_back({prefix + " " + n, "text " + n, "news/images/p" + n + ".png", "news/" + n, i});
  }
  return items;
}

class NewsThreadTest : public NewsTest {
 protected:
  void SetUp() override {
    NewsTest::SetUp();
    if (HasFatalFailure()) return;
    // Pictures large enough that two threads writing one file at once would be seen mixing.
    for (int i = 1; i <= 5; ++i) news_->SetPicture("p" + std::to_string(i) + ".png", Picture(7, 7, 7 * i, 300));
    news_->SetItems("gravelon", "en", Items(5, "News"));
    news_->SetItems("gravelon", "de", Items(5, "Neues"));
  }
};

// The language is the one of the thread's start, whatever the menu sets while the answer is on its way.
TEST_F(NewsThreadTest, ALanguageChosenWhileTheThreadRunsDoesNotChangeItsNews) {
  news_->HoldAnswers(true);
  StartUpToTheLoginScreen();
  ShowGamesScreen();
  WaitUntil([&] { return news_->AnswerRequests() == 1; });
  Click(VECTOR2<int, int>{904 + 8, 15 + 8});  // the options button, then the language
  ASSERT_TRUE(Interface::popupMenu);
  Click(screens_test::FindButton(Interface::popupMenu.Get(), "Deutsch"));
  EXPECT_EQ(CurrentLanguage, "de");
  news_->HoldAnswers(false);
  Settle();
  EXPECT_EQ(WebRequests("/launcher_api.php?action=get_news&place=gravelon&lang=en"), 1);
  ScrollBox* strip = Strip(NewsPanel(GravelonPage()));
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->children.size(), 5u);
  EXPECT_EQ(BoxTexts(strip->children[0].Get()).front(), "News 1");

  // The other edition's thread starts later and takes the language of then.
  Click(Interface::games.at("Gravelon (public test)").listButton.Get());
  Settle();
  EXPECT_EQ(WebRequests("/launcher_api.php?action=get_news&place=gravelon&lang=de"), 1);
  ScrollBox* other = Strip(NewsPanel(Interface::games.at("Gravelon (public test)").page.Get()));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(BoxTexts(other->children[0].Get()).front(), "Neues 1");
}

class ShutdownWhileNewsThreadRuns : public NewsThreadTest {
 protected:
  // Stops and shuts the interface down, and releases the device as the application's shutdown does, while the
  // news thread waits; then lets it go on. A thread that touched an object or the device after Stop would meet
  // released memory (the sanitizers report it).
  void ShutDownThenRelease(const std::function<void()>& release) {
    Interface::Stop();
    Interface::Shutdown();
    started_ = false;
    ReleaseInterfaceRenderer();
    ReleaseDirect3D();
    release();
    WaitForDetachedThreads();
  }
};

TEST_F(ShutdownWhileNewsThreadRuns, WaitingForTheAnswer) {
  news_->HoldAnswers(true);
  StartUpToTheLoginScreen();
  ShowGamesScreen();
  WaitUntil([&] { return news_->AnswerRequests() == 1; });
  // The page goes with the interface: the waiting thread neither keeps it alive nor frees it later.
  WeakPointer<InterfaceObject> page(Interface::games.at("Gravelon").page);
  ShutDownThenRelease([&] { news_->HoldAnswers(false); });
  EXPECT_FALSE(page.Lock());
  EXPECT_EQ(news_->PictureRequests(), 0);
}

TEST_F(ShutdownWhileNewsThreadRuns, FetchingThePictures) {
  news_->HoldPictures(true);
  StartUpToTheLoginScreen();
  ShowGamesScreen();
  WaitUntil([&] { return news_->PictureRequests() == 1; });
  // The panel is there, its first box waits for its picture.
  {
    InterfaceLocks locks;
    InterfaceObject* panel = NewsPanel(GravelonPage());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Strip(panel)->children.empty());
  }
  ShutDownThenRelease([&] { news_->HoldPictures(false); });
  EXPECT_EQ(news_->PictureRequests(), 1);  // no further item was worked on
}

TEST_F(ShutdownWhileNewsThreadRuns, BuildingTheBoxesWhileFramesRun) {
  StartUpToTheLoginScreen();
  std::atomic<bool> stop{false};
  ShowGamesScreen();
  // Frames run beside the thread as on the frame thread, until the interface stops.
  std::thread frames([&] {
    while (!stop.load()) {
      InterfaceLocks locks;
      if (Interface::IsStopping()) break;
      Interface::Frame();
    }
  });
  WaitUntil([&] { return news_->PictureRequests() >= 2; });
  Interface::Stop();
  stop.store(true);
  frames.join();
  ShutDownThenRelease([] {});
  EXPECT_EQ(Interface::detachedThreads.load(), 0);
}

// Two editions of one news place fetch the same pictures at the same time: each cache file is whole.
TEST_F(NewsThreadTest, TwoThreadsCachingTheSamePicturesNeverMixTheirWrites) {
  news_->HoldAnswers(true);
  StartUpToTheLoginScreen();
  ShowGamesScreen();
  Click(Interface::games.at("Gravelon (public test)").listButton.Get());
  WaitUntil([&] { return news_->AnswerRequests() == 2; });
  news_->HoldAnswers(false);
  Settle();
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("data/cache")) names.insert(entry.path().filename());
  ASSERT_EQ(names.size(), 5u);  // the pictures, no temporary file left
  for (int i = 1; i <= 5; ++i) {
    const std::string url = WebHost() + "/news/images/p" + std::to_string(i) + ".png";
    EXPECT_EQ(ReadAll("data/cache/" + NewsPictureCacheName(url)), Picture(7, 7, 7 * i, 300)) << i;
  }
  for (const char* name : {"Gravelon", "Gravelon (public test)"}) {
    ScrollBox* strip = Strip(NewsPanel(Interface::games.at(name).page.Get()));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->children.size(), 5u);
  }
}

}  // namespace
}  // namespace news_test
