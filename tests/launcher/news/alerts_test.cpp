// Global alerts from a news host on loopback: the alert button and the box, closing it, the closed alerts kept in
// the settings file, and alert files the launcher must not trust.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "launcher/alerts.h"
#include "news_fixture.h"
#include "process/globals.h"
#include "process/settings.h"

namespace news_test {
namespace {

const char* const kTwoAlerts =
    R"(<?xml version="1.0"?><news>
         <item Type="Global" ID="g" Headline="Global">not shown</item>
         <item Type="GlobalAlert" ID="7" Headline="Outage">The servers are down.</item>
         <item Type="Game" ID="x" Headline="Game">not shown</item>
         <item Type="GlobalAlert" ID="8" Headline="Second"><![CDATA[Back <soon>.]]></item>
       </news>)";

class Alerts : public NewsTest {
 protected:
  // What the alerts added to the box: its scroll areas and close buttons.
  int AlertObjects() {
    int count = 0;
    for (const SharedPointer<InterfaceObject>& child : Box()->children)
      if (dynamic_cast<ScrollBoxWithBars*>(child.Get()) || dynamic_cast<TextureButton*>(child.Get())) ++count;
    return count;
  }

  InterfaceObject* Box() { return Interface::importantNewsBox.Get(); }

  // The close button of the box: its texture button.
  InterfaceObject* CloseButton() {
    return Find(Box(), [](InterfaceObject* o) { return dynamic_cast<TextureButton*>(o) != nullptr; });
  }

  // The alerts' scroll area; its texts live in its inner box.
  ScrollBoxWithBars* Area() {
    return static_cast<ScrollBoxWithBars*>(
        Find(Box(), [](InterfaceObject* o) { return dynamic_cast<ScrollBoxWithBars*>(o) != nullptr; }));
  }

  // The box's title, then the texts of its scroll area.
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    const auto collect = [&](InterfaceObject* o) {
      if (dynamic_cast<InterfaceText*>(o) != nullptr) texts.push_back(TextOf(o));
      return false;
    };
    Find(Box(), collect);
    if (Area() != nullptr) Find(&Area()->box, collect);
    return texts;
  }

  InterfaceObject* AlertText(const std::string& text) {
    return Area() == nullptr ? nullptr : FindText(&Area()->box, text);
  }
};

TEST_F(Alerts, NewAlertsOpenTheBoxAndClosingItRemembersThemInTheSettings) {
  alerts_->SetFeed("en", kTwoAlerts);
  StartUpToTheLoginScreen();
  EXPECT_EQ(alerts_->Requests(), 1);
  EXPECT_EQ(newsHost_->Requests(), std::vector<std::string>{"GET /en"});

  EXPECT_FALSE(Interface::alertButton->IsHidden());
  EXPECT_FALSE(Box()->IsHidden());
  EXPECT_EQ(AlertObjects(), 2);  // the scroll area and the close button
  // Title, then headline and body of each alert in file order; nothing of the other item types.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Translate("ImportantNews"), "Outage", "The servers are down.",
                                                  "Second", "Back <soon>."}));
  // The second alert sits 10 px under the first one's body.
  InterfaceObject* firstBody = AlertText("The servers are down.");
  InterfaceObject* second = AlertText("Second");
  ASSERT_NE(firstBody, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->pixelPosition.y, firstBody->pixelPosition.y + firstBody->pixelSize.y + 10);

  Click(CloseButton());
  EXPECT_TRUE(Box()->IsHidden());
  EXPECT_EQ(DismissedAlerts, (std::set<std::string>{"7", "8"}));
  EXPECT_FALSE(Interface::alertButton->IsHidden());  // stays for the rest of the run

  // Saved with the settings, read back at the next start.
  ASSERT_TRUE(SaveSettings());
  pugi::xml_document settings;
  ASSERT_TRUE(settings.load_file(SettingsFilePath));
  DismissedAlerts.clear();
  ASSERT_EQ(LoadSettings(), SettingsLoad::Loaded);
  EXPECT_EQ(DismissedAlerts, (std::set<std::string>{"7", "8"}));

  // The alert button opens the box again; it never closes it.
  Click(Interface::alertButton.Get());
  EXPECT_FALSE(Box()->IsHidden());
  Click(Interface::alertButton.Get());
  EXPECT_FALSE(Box()->IsHidden());
}

TEST_F(Alerts, OnlyAnAlertNotClosedBeforeOpensTheBox) {
  alerts_->SetFeed("en", kTwoAlerts);
  DismissedAlerts = {"7", "8", "old"};
  StartUpToTheLoginScreen();
  // Listed, and the button shows them on request; the box stays closed.
  EXPECT_FALSE(Interface::alertButton->IsHidden());
  EXPECT_TRUE(Box()->IsHidden());
  EXPECT_NE(AlertText("Outage"), nullptr);
  Click(Interface::alertButton.Get());
  EXPECT_FALSE(Box()->IsHidden());
  Click(CloseButton());
  EXPECT_EQ(DismissedAlerts, (std::set<std::string>{"7", "8", "old"}));  // entries are only ever added
}

TEST_F(Alerts, OneNewIdAmongClosedOnesOpensTheBoxAndClosingDismissesAll) {
  alerts_->SetFeed("en", kTwoAlerts);
  DismissedAlerts = {"7"};
  StartUpToTheLoginScreen();
  EXPECT_FALSE(Box()->IsHidden());
  Click(CloseButton());
  EXPECT_EQ(DismissedAlerts, (std::set<std::string>{"7", "8"}));
}

TEST_F(Alerts, IdsThatXmlCannotHoldPlainlySurviveTheSettingsFile) {
  alerts_->SetFeed("en", R"(<n><i Type="GlobalAlert" ID="a&lt;b&amp;&quot;c&#10;&#1;">x</i>
                               <i Type="GlobalAlert">no id</i></n>)");
  StartUpToTheLoginScreen();
  Click(CloseButton());
  const std::set<std::string> closed = {"a<b&\"c\n\x01", ""};
  EXPECT_EQ(DismissedAlerts, closed);
  ASSERT_TRUE(SaveSettings());
  DismissedAlerts.clear();
  ASSERT_EQ(LoadSettings(), SettingsLoad::Loaded);  // still a readable file, the language and the rest with it
  EXPECT_EQ(DismissedAlerts, closed);
}

TEST_F(Alerts, TheFeedOfTheUsersLanguageIsAsked) {
  alerts_->SetFeed("de", R"(<n><i Type="GlobalAlert" ID="1" Headline="Wartung">Heute</i></n>)");
  CurrentLanguage = "de";
  StartUpToTheLoginScreen();
  EXPECT_EQ(newsHost_->Requests(), std::vector<std::string>{"GET /de"});
  EXPECT_NE(AlertText("Wartung"), nullptr);
}

// Nothing that the file or its download does wrong changes the interface or the settings.
TEST_F(Alerts, BrokenMissingOrEmptyFeedsShowNothing) {
  const std::vector<std::pair<const char*, const char*>> feeds = {
      {"no alerts", R"(<news><item Type="Global" ID="1">g</item><item Type="Game" ID="2">x</item></news>)"},
      {"cut off", R"(<news><item Type="GlobalAlert" ID="1" Headline="H">bo)"},
      {"not XML", "Service Unavailable"},
      {"empty", ""},
      {"no feed for the language", nullptr},
  };
  int requests = 0;
  for (const auto& [name, feed] : feeds) {
    SCOPED_TRACE(name);
    if (feed) alerts_->SetFeed("en", feed);
    else alerts_->RemoveFeed("en");
    // A file from an earlier run is not taken for the failed download's.
    WriteAll("news.xml", R"(<n><i Type="GlobalAlert" ID="stale" Headline="Stale">old</i></n>)");
    if (feed) std::filesystem::remove("news.xml");
    DismissedAlerts = {"kept"};
    StartUpToTheLoginScreen();
    EXPECT_EQ(alerts_->Requests(), ++requests);
    EXPECT_TRUE(Interface::alertButton->IsHidden());
    EXPECT_TRUE(Box()->IsHidden());
    EXPECT_EQ(AlertObjects(), 0);
    EXPECT_EQ(DismissedAlerts, std::set<std::string>{"kept"});
    Interface::Shutdown();
    started_ = false;
    ResetInterfaceState();
  }
}

TEST_F(Alerts, NoHostMeansNoAlerts) {
  HostSettings_t hosts = GetHostSettings();
  hosts.news = {"127.0.0.1", 1};
  SetHostSettings(hosts);
  StartUpToTheLoginScreen();
  EXPECT_TRUE(Interface::alertButton->IsHidden());
  EXPECT_TRUE(Box()->IsHidden());
}

// Run again (as after a failed self-update), the box lists the alerts once.
TEST_F(Alerts, ASecondRunReplacesTheListInsteadOfAddingToIt) {
  alerts_->SetFeed("en", kTwoAlerts);
  StartUpToTheLoginScreen();
  Interface::Initialize1();
  WaitForDetachedThreads();
  RunFrame();
  EXPECT_EQ(alerts_->Requests(), 2);
  EXPECT_EQ(AlertObjects(), 2);
  EXPECT_EQ(BoxTexts().size(), 5u);
}

}  // namespace
}  // namespace news_test
