// The services' web server that the web and news hosts are made of: routes added at any time, the first match
// answering with its captures, parameters and headers, redirects, and the hosts' own routes.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "services/common/pki.h"
#include "services/news/alert_feed.h"
#include "services/web/ca_file.h"
#include "services/web/news_api.h"
#include "services/web/web_server.h"
#include "tests/support/helpers.h"

namespace {

class WebHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(test_support::NewTempFolder("vornak-web-host"));
    certificates_ = new services::ServiceCertificates();
    std::string error;
    ASSERT_TRUE(services::EnsureServiceCertificates(folder_->string(), certificates_, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete certificates_;
    std::filesystem::remove_all(*folder_);
    delete folder_;
  }

  void SetUp() override {
    server_ = std::make_unique<services::WebServer>(certificates_->server);
    std::string error;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
    client_ = std::make_unique<httplib::SSLClient>("localhost", server_->Port());
    client_->set_ca_cert_path(certificates_->caFile);
    client_->enable_server_certificate_verification(true);
  }

  static inline std::filesystem::path* folder_ = nullptr;
  static inline services::ServiceCertificates* certificates_ = nullptr;
  std::unique_ptr<services::WebServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(WebHostTest, RoutesAddedWhileServingAnswerByTheFirstMatch) {
  auto unknown = client_->Get("/account/7");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  server_->Get("/account/([0-9]+)", [](const services::WebRequest& request, services::WebResponse& response) {
    response.Set("account " + request.matches[1] + " of " + request.Param("user") + " via " +
                     request.Header("x-client"),
                 "text/plain");
  });
  server_->Get("/account/.*", [](const services::WebRequest&, services::WebResponse& response) {
    response.Set("second", "text/plain");
  });
  server_->Post("/account/login", [](const services::WebRequest& request, services::WebResponse& response) {
    if (request.Param("password") != "p w&") {
      response.status = 403;
      return;
    }
    response.Redirect("/account/login-success");
  });

  auto answer = client_->Get("/account/7?user=ada%20l", {{"X-Client", "launcher"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "account 7 of ada l via launcher");
  answer = client_->Get("/account/x");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "second");
  // The whole path must match: a prefix is not enough.
  answer = client_->Get("/accounts/7");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);

  // Form fields of a POST are parameters; a redirect carries its place.
  answer = client_->Post("/account/login", "password=p+w%26", "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->get_header_value("Location"), "/account/login-success");
  answer = client_->Post("/account/login", "password=wrong", "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  // A method without a route is not found either.
  answer = client_->Post("/account/7", "", "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);

  EXPECT_EQ(server_->Requests(),
            (std::vector<std::string>{"GET /account/7", "GET /account/7?user=ada%20l", "GET /account/x",
                                      "GET /accounts/7", "POST /account/login", "POST /account/login",
                                      "POST /account/7"}));
}

TEST_F(WebHostTest, TheNewsApiItsPicturesAndTheCaFile) {
  services::NewsApi news;
  news.AddRoutes(*server_);
  services::AddCACertificateFile(*server_, services::CertificatePem(certificates_->ca.certificate.get()));

  auto answer = client_->Get("/launcher_api.php?action=get_news&place=gravelon&lang=de");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, services::NewsAnswer(0, services::NewsApi::DemoItems().at("de")));
  // Another language gets the English items; another place or action an error.
  answer = client_->Get("/launcher_api.php?action=get_news&place=gravelon&lang=fr");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, services::NewsAnswer(0, services::NewsApi::DemoItems().at("en")));
  answer = client_->Get("/launcher_api.php?action=get_news&place=elsewhere&lang=en");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, services::NewsAnswer(2, {}));
  answer = client_->Get("/launcher_api.php?action=other&place=gravelon&lang=en");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, services::NewsAnswer(1, {}));

  // Every demo item's picture and page are there.
  const auto demo = services::NewsApi::DemoItems();
  for (const services::NewsItem& item : demo.at("en")) {
    answer = client_->Get("/" + item.image);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << item.image;
    EXPECT_EQ(answer->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    answer = client_->Get("/" + item.link);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("<h1>" + item.headline + "</h1>"), std::string::npos) << item.link;
  }
  EXPECT_EQ(news.PictureRequests(), 5);

  answer = client_->Get("/vornak-ca.crt");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, services::CertificatePem(certificates_->ca.certificate.get()));
}

TEST_F(WebHostTest, TheNewsHostServesTheFeedOfEachLanguage) {
  services::AlertFeed feed;
  feed.AddRoutes(*server_);
  auto answer = client_->Get("/de");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, services::AlertFeed::DemoFeeds().at("de"));
  answer = client_->Get("/fr");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  feed.SetFeed("fr", "<broken");
  answer = client_->Get("/fr");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "<broken");
  EXPECT_EQ(feed.Requests(), 3);
}

// A request held by a part of the host is let go when the host stops, so that stopping never hangs.
// A port that one host serves is not shared with another (as SO_REUSEPORT would): the second fails to start, so
// that the services can fall back to a free port.
TEST_F(WebHostTest, APortInUseIsNotShared) {
  services::WebServer second(certificates_->server);
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", server_->Port(), &error));
  EXPECT_NE(error.find(std::to_string(server_->Port())), std::string::npos) << error;
}

TEST_F(WebHostTest, StoppingReleasesHeldRequests) {
  services::NewsApi news;
  news.AddRoutes(*server_);
  news.HoldAnswers(true);
  std::thread request([this] { client_->Get("/launcher_api.php?action=get_news&place=gravelon&lang=en"); });
  for (int i = 0; i < 500 && news.AnswerRequests() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(news.AnswerRequests(), 1);
  server_->Stop();
  request.join();
}

}  // namespace
