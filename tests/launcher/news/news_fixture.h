// The screens with the maker's web and news hosts of the services running on loopback: the news API and its
// pictures, and the alert files. The hosts' test CA is what the launcher trusts (ca-bundle.crt in the working
// folder for the news client, SSL_CERT_FILE for the small downloads).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interface/box.h"
#include "interface/scroll_box.h"
#include "interface/texture.h"
#include "platform/system.h"
#include "process/settings.h"
#include "services/common/pki.h"
#include "services/news/alert_feed.h"
#include "services/web/news_api.h"
#include "services/web/web_server.h"
#include "tests/support/helpers.h"
#include "tests/support/screens_fixture.h"

namespace news_test {

using screens_test::CentreOf;
using screens_test::Find;
using screens_test::FindText;
using screens_test::kHeight;
using screens_test::kWidth;
using screens_test::IsShown;
using screens_test::TextOf;

using test_support::ReadAll;
using test_support::WriteAll;

// A small PNG of one colour.
inline std::string Picture(std::uint8_t r, std::uint8_t g, std::uint8_t b, int size = 8) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < size * size; ++i) rgb.insert(rgb.end(), {r, g, b});
  return services::EncodePng(size, size, rgb);
}

// The news panel of a page: the box whose first child is the strip's scroll area.
inline InterfaceObject* NewsPanel(InterfaceObject* page) {
  if (page == nullptr) return nullptr;
  for (const SharedPointer<InterfaceObject>& child : page->children) {
    if (dynamic_cast<InterfaceBox*>(child.Get()) != nullptr && !child->children.empty() &&
        dynamic_cast<ScrollBox*>(child->children.front().Get()) != nullptr)
      return child.Get();
  }
  return nullptr;
}

inline ScrollBox* Strip(InterfaceObject* panel) {
  return panel == nullptr ? nullptr : static_cast<ScrollBox*>(panel->children.front().Get());
}

// The arrows are the panel's buttons, left first.
inline std::vector<InterfaceObject*> Arrows(InterfaceObject* panel) {
  std::vector<InterfaceObject*> arrows;
  for (const SharedPointer<InterfaceObject>& child : panel->children)
    if (dynamic_cast<ColorButton*>(child.Get()) != nullptr) arrows.push_back(child.Get());
  return arrows;
}

// The texts of a news box, in the order added (headline, short text).
inline std::vector<std::string> BoxTexts(InterfaceObject* box) {
  std::vector<std::string> texts;
  for (const SharedPointer<InterfaceObject>& child : box->children)
    if (dynamic_cast<InterfaceText*>(child.Get()) != nullptr) texts.push_back(TextOf(child.Get()));
  return texts;
}

inline InterfaceTexture* BoxPicture(InterfaceObject* box) {
  for (const SharedPointer<InterfaceObject>& child : box->children)
    if (auto* picture = dynamic_cast<InterfaceTexture*>(child.Get())) return picture;
  return nullptr;
}

class NewsTest : public screens_test::ScreensTest {
 protected:
  NewsTest() { backend_ = platform::d3d11::Backend::Recording; }

  static void SetUpTestSuite() {
    stateFolder_ = new std::filesystem::path(test_support::NewTempFolder("vornak-news-state"));
    certificates_ = new services::ServiceCertificates();
    std::string error;
    ASSERT_TRUE(services::EnsureServiceCertificates(stateFolder_->string(), certificates_, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete certificates_;
    std::error_code ignored;
    std::filesystem::remove_all(*stateFolder_, ignored);
    delete stateFolder_;
  }

  void SetUp() override {
    ScreensTest::SetUp();
    if (HasFatalFailure()) return;
    // What the launcher trusts: the news client reads ./ca-bundle.crt, the small downloads SSL_CERT_FILE.
    WriteAll("ca-bundle.crt", services::CertificatePem(certificates_->ca.certificate.get()));
    const std::u16string bundle = (std::filesystem::current_path() / "ca-bundle.crt").u16string();
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", bundle.c_str()));
    std::filesystem::create_directories("data/cache");

    news_ = std::make_unique<services::NewsApi>();
    web_ = std::make_unique<services::WebServer>(certificates_->server);
    news_->AddRoutes(*web_);
    alerts_ = std::make_unique<services::AlertFeed>();
    // No alerts unless a test serves some: the box would cover part of the news panel.
    alerts_->RemoveFeed("en");
    alerts_->RemoveFeed("de");
    newsHost_ = std::make_unique<services::WebServer>(certificates_->server);
    alerts_->AddRoutes(*newsHost_);
    std::string error;
    ASSERT_TRUE(web_->Start("127.0.0.1", 0, &error)) << error;
    ASSERT_TRUE(newsHost_->Start("127.0.0.1", 0, &error)) << error;

    HostSettings_t hosts = GetHostSettings();
    hosts.web = {"localhost", web_->Port()};
    hosts.news = {"localhost", newsHost_->Port()};
    SetHostSettings(hosts);
    SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(30));
  }

  void TearDown() override {
    // Held answers go first, so that the threads waiting for them can end.
    if (news_) {
      news_->HoldAnswers(false);
      news_->HoldPictures(false);
    }
    ScreensTest::TearDown();
    if (newsHost_) newsHost_->Stop();
    if (web_) web_->Stop();
    SetEnvironmentVariableW(u"SSL_CERT_FILE", nullptr);
  }

  // Interface::Initialize, then the start-up's own threads to their end: the mirror file and the launcher's
  // version check lead into the second stage (the sign-in with the stored token, which shows the login screen
  // without one, and the alert file).
  void StartUpToTheLoginScreen() {
    Start();
    WaitForDetachedThreads();
    RunFrame();
  }

  // The games screen as the ContinueWithoutLogin button opens it: the game rows, Gravelon chosen, its news thread
  // started.
  void ShowGamesScreen() {
    {
      InterfaceLocks locks;
      Interface::ContinueWithoutLogin();
    }
    RunFrame();
  }

  // Waits for the threads of the screens, then lays out and draws twice (boxes placed against earlier ones settle).
  void Settle() {
    WaitForDetachedThreads();
    RunFrame();
    RunFrame();
  }

  static void WaitUntil(const std::function<bool()>& condition) { ASSERT_TRUE(test_support::WaitUntil(condition)); }

  InterfaceObject* GravelonPage() { return Interface::games.at("Gravelon").page.Get(); }

  // Requests the web host had for a path prefix, as "GET target".
  int WebRequests(const std::string& prefix) const {
    int count = 0;
    for (const std::string& request : web_->Requests())
      if (request.rfind("GET " + prefix, 0) == 0) ++count;
    return count;
  }

  std::string WebHost() const { return "https://localhost:" + std::to_string(web_->Port()); }

  static inline std::filesystem::path* stateFolder_ = nullptr;
  static inline services::ServiceCertificates* certificates_ = nullptr;
  std::unique_ptr<services::NewsApi> news_;
  std::unique_ptr<services::WebServer> web_;
  std::unique_ptr<services::AlertFeed> alerts_;
  std::unique_ptr<services::WebServer> newsHost_;
};

}  // namespace news_test
