// DownloadFileAsync: the download runs on a thread of its own, the completion runs there once, the result is logged
// without the URL.
#include <future>
#include <thread>

#include "foundation/log.h"
#include "platform/urlmon.h"
#include "process/download.h"
#include "tests/support/download_fixture.h"

namespace {

using test_support::ReadAll;
using test_support::WriteAll;

struct Completion {
  bool ok = false;
  std::string file;
  std::thread::id thread;
};

// Starts a download and gives the future of its completion; the test fails rather than hangs when it never comes.
std::future<Completion> Start(const std::string& url, const std::string& file) {
  auto promise = std::make_shared<std::promise<Completion>>();
  std::future<Completion> future = promise->get_future();
  DownloadFileAsync(url, file, [promise](bool ok, const std::string& path) {
    promise->set_value({ok, path, std::this_thread::get_id()});
  });
  return future;
}

Completion Await(std::future<Completion>& future) {
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the completion never ran";
    return {};
  }
  return future.get();
}

class DownloadFileAsyncTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    DebugLogEnabled = true;
  }
  void TearDown() override {
    DebugLogEnabled = false;
    DownloadTest::TearDown();
  }
};

TEST_F(DownloadFileAsyncTest, ReturnsAtOnceAndCompletesOnItsOwnThreadLoggingOnlyTheResult) {
  TestServer server(trustedServer);
  std::atomic<int> requests{0};
  server.Routes().Get("/version.dat", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    // Released only once DownloadFileAsync has returned: a download that ran on the caller's thread fails here.
    if (!server.WaitForRelease(std::chrono::seconds(20))) {
      response.status = 500;
      return;
    }
    response.set_content(std::string("\x00\x0C\x00\x23", 4), "application/octet-stream");
  });
  server.Start();

  const std::string file = (folder / "newversion.dat").string();
  testing::internal::CaptureStdout();
  std::future<Completion> done = Start(server.Url("/version.dat?sessionid=TOPSECRET"), file);
  server.Release();
  Completion completion = Await(done);
  std::string log = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(completion.ok);
  EXPECT_EQ(completion.file, file);
  EXPECT_NE(completion.thread, std::this_thread::get_id());
  EXPECT_EQ(ReadAll(file), std::string("\x00\x0C\x00\x23", 4));
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(log, "URLDownloadToFile result: 0\n");
  EXPECT_EQ(log.find("TOPSECRET"), std::string::npos);
}

TEST_F(DownloadFileAsyncTest, AFailureReportsFalseLogsTheNegativeCodeAndKeepsTheOldFile) {
  TestServer server(trustedServer);
  server.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  server.Start();
  TestServer rogue(rogueServer);
  rogue.Routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("rogue", "text/plain");
  });
  rogue.Start();

  const std::string file = (folder / "mirror.txt").string();
  WriteAll(file, "previous mirror");
  testing::internal::CaptureStdout();
  std::future<Completion> missing = Start(server.Url("/missing?password=hunter2"), file);
  Completion first = Await(missing);
  std::future<Completion> refused = Start(rogue.Url("/file"), file);
  Completion second = Await(refused);
  std::string log = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(first.ok);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(first.file, file);
  EXPECT_NE(first.thread, std::this_thread::get_id());
  EXPECT_EQ(ReadAll(file), "previous mirror");
  EXPECT_EQ(log, "URLDownloadToFile result: " + std::to_string(INET_E_OBJECT_NOT_FOUND) + "\n" +
                     "URLDownloadToFile result: " + std::to_string(INET_E_INVALID_CERTIFICATE) + "\n");
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

TEST_F(DownloadFileAsyncTest, TheSameUrlTwiceIsFetchedFromTheServerBothTimes) {
  TestServer server(trustedServer);
  std::atomic<int> requests{0};
  server.Routes().Get("/news", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content("answer " + std::to_string(++requests), "text/xml");
  });
  server.Start();

  const std::string file = (folder / "news.xml").string();
  std::future<Completion> first = Start(server.Url("/news"), file);
  EXPECT_TRUE(Await(first).ok);
  EXPECT_EQ(ReadAll(file), "answer 1");
  std::future<Completion> second = Start(server.Url("/news"), file);
  EXPECT_TRUE(Await(second).ok);
  EXPECT_EQ(ReadAll(file), "answer 2");
  EXPECT_EQ(requests.load(), 2);
}

TEST_F(DownloadFileAsyncTest, ACompletionCanChainTheNextDownloadOnAnotherThread) {
  TestServer server(trustedServer);
  server.Routes().Get("/mirror", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("mirror", "text/plain");
  });
  server.Routes().Get("/version", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("version", "text/plain");
  });
  server.Start();

  const std::string mirror = (folder / "mirror.txt").string();
  const std::string version = (folder / "version.txt").string();
  auto firstDone = std::make_shared<std::promise<Completion>>();
  auto secondDone = std::make_shared<std::promise<Completion>>();
  std::future<Completion> first = firstDone->get_future();
  std::future<Completion> second = secondDone->get_future();
  const std::string versionUrl = server.Url("/version");
  DownloadFileAsync(server.Url("/mirror"), mirror, [=](bool ok, const std::string& path) {
    DownloadFileAsync(versionUrl, version, [=](bool ok2, const std::string& path2) {
      secondDone->set_value({ok2, path2, std::this_thread::get_id()});
    });
    firstDone->set_value({ok, path, std::this_thread::get_id()});
  });
  Completion a = Await(first);
  Completion b = Await(second);
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.file, version);
  EXPECT_NE(a.thread, b.thread);
  EXPECT_NE(b.thread, std::this_thread::get_id());
  EXPECT_EQ(ReadAll(version), "version");
}

TEST_F(DownloadFileAsyncTest, ManyDownloadsAtOnceEachCompleteOnce) {
  TestServer server(trustedServer);
  server.Routes().Get(R"(/item/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("item " + request.matches[1].str(), "text/plain");
  });
  server.Start();

  constexpr int count = 8;
  std::vector<std::future<Completion>> futures;
  for (int i = 0; i < count; ++i)
    futures.push_back(Start(server.Url("/item/" + std::to_string(i)), (folder / ("item" + std::to_string(i))).string()));
  for (int i = 0; i < count; ++i) {
    Completion completion = Await(futures[i]);
    EXPECT_TRUE(completion.ok);
    EXPECT_EQ(ReadAll(folder / ("item" + std::to_string(i))), "item " + std::to_string(i));
  }
}

TEST_F(DownloadFileAsyncTest, APathThatIsNotUtf8FailsWithoutTouchingAnyFile) {
  const std::string file = (folder / "bad\xff").string();
  testing::internal::CaptureStdout();
  std::future<Completion> done = Start("https://127.0.0.1:1/", file);
  Completion completion = Await(done);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(completion.ok);
  EXPECT_EQ(completion.file, file);
  EXPECT_EQ(log, "URLDownloadToFile result: " + std::to_string(E_INVALIDARG) + "\n");
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"trusted-ca.pem"}));
}

}  // namespace
