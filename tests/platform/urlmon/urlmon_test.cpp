// URLDownloadToFileW: verified https and http, the body replacing the target only after a complete 2xx answer,
// redirects, compressed bodies and time-outs.
#include <zlib.h>

#include "platform/kernel.h"
#include "platform/urlmon.h"
#include "tests/support/download_fixture.h"

namespace {

using test_support::ReadAll;
using test_support::WriteAll;

HRESULT Download(const std::string& url, const std::filesystem::path& target) {
  std::u16string wideUrl(url.begin(), url.end());
  std::u16string wideTarget = target.u16string();
  return URLDownloadToFileW(nullptr, wideUrl.c_str(), wideTarget.c_str(), 0, nullptr);
}

std::string Gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

using UrlDownloadTest = DownloadTest;

TEST_F(UrlDownloadTest, HttpsDownloadVerifiedAgainstTheTrustedRootsWritesTheBodyAndLeavesNothingElse) {
  TestServer server(trustedServer);
  std::string query;
  server.Routes().Get("/file.txt", [&](const httplib::Request& request, httplib::Response& response) {
    query = request.get_param_value("secret");
    response.set_content("the body\r\n\x01\x02", "application/octet-stream");
  });
  server.Start();

  WriteAll(folder / "out.txt", "old content");
  EXPECT_EQ(Download(server.Url("/file.txt?secret=s%20p"), folder / "out.txt"), S_OK);
  EXPECT_EQ(ReadAll(folder / "out.txt"), std::string("the body\r\n\x01\x02"));
  EXPECT_EQ(query, "s p");
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"out.txt", "trusted-ca.pem"}));

  // By host name as well, and into a target that does not exist yet.
  EXPECT_EQ(Download(server.Url("/file.txt", "localhost"), folder / "new.txt"), S_OK);
  EXPECT_EQ(ReadAll(folder / "new.txt"), std::string("the body\r\n\x01\x02"));
}

TEST_F(UrlDownloadTest, FailuresLeaveAnExistingTargetUntouchedAndNoTemporaryFile) {
  TestServer trusted(trustedServer);
  trusted.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("not here", "text/plain");
  });
  trusted.Routes().Get("/gone", [](const httplib::Request&, httplib::Response& response) { response.status = 410; });
  trusted.Routes().Get("/denied", [](const httplib::Request&, httplib::Response& response) { response.status = 403; });
  trusted.Routes().Get("/login", [](const httplib::Request&, httplib::Response& response) { response.status = 401; });
  trusted.Routes().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content("error page", "text/html");
  });
  trusted.Routes().Get("/no-location", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
  });
  trusted.Routes().Get("/truncated", [](const httplib::Request&, httplib::Response& response) {
    // Announces 100 bytes, sends 10 and hangs up.
    response.set_content_provider(100, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("0123456789", 10);
      return offset == 0;
    });
  });
  trusted.Start();
  TestServer rogue(rogueServer);
  rogue.Routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("rogue", "text/plain");
  });
  rogue.Start();
  TestServer wrongName(wrongNameServer);
  wrongName.Routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("wrong name", "text/plain");
  });
  wrongName.Start();
  // A port that nothing listens on any more.
  int closedPort;
  {
    TestServer closed;
    closed.Start();
    closedPort = closed.Port();
  }

  struct Case {
    std::string url;
    HRESULT expected;
  } cases[] = {
      {trusted.Url("/missing"), INET_E_OBJECT_NOT_FOUND},
      {trusted.Url("/gone"), INET_E_OBJECT_NOT_FOUND},
      {trusted.Url("/denied"), E_ACCESSDENIED},
      {trusted.Url("/login"), INET_E_AUTHENTICATION_REQUIRED},
      {trusted.Url("/broken"), INET_E_DOWNLOAD_FAILURE},
      {trusted.Url("/no-location"), INET_E_REDIRECT_FAILED},
      {trusted.Url("/truncated"), INET_E_DOWNLOAD_FAILURE},
      {rogue.Url("/file"), INET_E_INVALID_CERTIFICATE},
      {wrongName.Url("/file"), INET_E_INVALID_CERTIFICATE},
      {"https://127.0.0.1:" + std::to_string(closedPort) + "/file", INET_E_CANNOT_CONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    WriteAll(folder / "target.dat", "previous");
    EXPECT_EQ(Download(c.url, folder / "target.dat"), c.expected);
    EXPECT_EQ(ReadAll(folder / "target.dat"), "previous");
    EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"target.dat", "trusted-ca.pem"}));
  }
}

TEST_F(UrlDownloadTest, BadUrlsAndArgumentsAreRefusedBeforeAnyConnection) {
  struct Case {
    const char16_t* url;
    HRESULT expected;
  } cases[] = {
      {u"ftp://127.0.0.1/file", INET_E_UNKNOWN_PROTOCOL},
      {u"file:///etc/passwd", INET_E_UNKNOWN_PROTOCOL},
      {u"not a url", INET_E_INVALID_URL},
      {u"https://", INET_E_INVALID_URL},
      {u"https://user:password@127.0.0.1/file", INET_E_INVALID_URL},
      {u"https://127.0.0.1:0/file", INET_E_INVALID_URL},
      {u"https://127.0.0.1:65536/file", INET_E_INVALID_URL},
      {u"https://127.0.0.1:12a/file", INET_E_INVALID_URL},
      {u"https://bad host/file", INET_E_INVALID_URL},
      {u"https://127.0.0.1/a\r\nX-Injected: 1", INET_E_INVALID_URL},
      {u"https://127.0.0.1/a\tb", INET_E_INVALID_URL},
      {u"https://[::1/file", INET_E_INVALID_URL},
      {u"https://127.0.0.1/\xD800", INET_E_INVALID_URL},
  };
  std::u16string target = (folder / "target.dat").u16string();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.url)));
    EXPECT_EQ(URLDownloadToFileW(nullptr, c.url, target.c_str(), 0, nullptr), c.expected);
  }
  EXPECT_EQ(URLDownloadToFileW(nullptr, nullptr, target.c_str(), 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(URLDownloadToFileW(nullptr, u"https://127.0.0.1/", nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_FALSE(std::filesystem::exists(folder / "target.dat"));
}

TEST_F(UrlDownloadTest, RedirectsAreFollowedWithinBoundsAndNeverDownToHttp) {
  TestServer secure(trustedServer);
  TestServer plain;
  int loopHits = 0;
  secure.Routes().Get("/dir/start", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("target?x=1");  // relative to /dir/
  });
  secure.Routes().Get("/dir/target", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("arrived " + request.get_param_value("x"), "text/plain");
  });
  secure.Routes().Get("/loop", [&](const httplib::Request&, httplib::Response& response) {
    ++loopHits;
    response.set_redirect("/loop", 307);
  });
  secure.Start();
  plain.Routes().Get("/plain", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("plain text", "text/plain");
  });
  plain.Routes().Get("/up", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(secure.Url("/dir/target?x=2"), 301);
  });
  plain.Start();
  secure.Routes().Get("/down", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.Url("/plain"));
  });

  EXPECT_EQ(Download(secure.Url("/dir/start"), folder / "a.txt"), S_OK);
  EXPECT_EQ(ReadAll(folder / "a.txt"), "arrived 1");
  EXPECT_EQ(Download(plain.Url("/up"), folder / "b.txt"), S_OK);
  EXPECT_EQ(ReadAll(folder / "b.txt"), "arrived 2");
  EXPECT_EQ(Download(plain.Url("/plain"), folder / "c.txt"), S_OK);
  EXPECT_EQ(ReadAll(folder / "c.txt"), "plain text");

  WriteAll(folder / "d.txt", "kept");
  EXPECT_EQ(Download(secure.Url("/down"), folder / "d.txt"), INET_E_REDIRECT_FAILED);
  EXPECT_EQ(Download(secure.Url("/loop"), folder / "d.txt"), INET_E_REDIRECT_FAILED);
  EXPECT_EQ(loopHits, 11);  // the request and ten redirects
  EXPECT_EQ(ReadAll(folder / "d.txt"), "kept");
}

TEST_F(UrlDownloadTest, CompressedBodiesAreStoredDecoded) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  TestServer server(trustedServer);
  std::string acceptEncoding;
  server.Routes().Get("/packed", [&](const httplib::Request& request, httplib::Response& response) {
    acceptEncoding = request.get_header_value("Accept-Encoding");
    response.set_header("Content-Encoding", "gzip");
    response.set_content(Gzip(text), "application/octet-stream");
  });
  server.Routes().Get("/corrupt", [&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content("this is not gzip at all", "application/octet-stream");
  });
  server.Start();

  EXPECT_EQ(Download(server.Url("/packed"), folder / "packed.txt"), S_OK);
  EXPECT_NE(acceptEncoding.find("gzip"), std::string::npos);
  EXPECT_EQ(ReadAll(folder / "packed.txt"), text);

  WriteAll(folder / "corrupt.txt", "kept");
  EXPECT_LT(Download(server.Url("/corrupt"), folder / "corrupt.txt"), 0);
  EXPECT_EQ(ReadAll(folder / "corrupt.txt"), "kept");
}

TEST_F(UrlDownloadTest, SilentAndTricklingServersTimeOut) {
  TestServer server(trustedServer);
  server.Routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    server.WaitForRelease();
    response.set_content("too late", "text/plain");
  });
  server.Routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      return !server.WaitForRelease(std::chrono::milliseconds(20));
    });
  });
  server.Start();

  WriteAll(folder / "target.dat", "previous");
  SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(10), std::chrono::milliseconds(300), std::chrono::seconds(60));
  EXPECT_EQ(Download(server.Url("/silent"), folder / "target.dat"), INET_E_CONNECTION_TIMEOUT);
  // Each byte comes in time, the whole never does.
  SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::milliseconds(500));
  EXPECT_EQ(Download(server.Url("/trickle"), folder / "target.dat"), INET_E_CONNECTION_TIMEOUT);
  EXPECT_EQ(ReadAll(folder / "target.dat"), "previous");
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"target.dat", "trusted-ca.pem"}));
}

TEST_F(UrlDownloadTest, AnUnwritableTargetFailsWithTheFileError) {
  TestServer server(trustedServer);
  server.Routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("body", "text/plain");
  });
  server.Start();

  EXPECT_EQ(Download(server.Url("/file"), folder / "no-such-folder" / "file"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  std::filesystem::create_directory(folder / "a-folder");
  EXPECT_LT(Download(server.Url("/file"), folder / "a-folder"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a-folder"));
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"a-folder", "trusted-ca.pem"}));
}

TEST_F(UrlDownloadTest, ThereIsNoCacheEntryToDelete) {
  EXPECT_FALSE(DeleteUrlCacheEntryW(u"https://127.0.0.1/file"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteUrlCacheEntryW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
