// Download jobs against a hostile download host: a TLS host whose every answer the test scripts. Each row updates
// an installed version 1 to version 2 while the host (or the disk) misbehaves in one way, and expects the job to end
// with its error, the installed version intact, nothing written outside the game folder and nothing left behind.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "download/hash.h"
#include "download/transfer_limits.h"
#include "foundation/log.h"
#include "foundation/version.h"
#include "platform/https_testing.h"
#include "platform/urlmon.h"
#include "platform/winsock.h"
#include "process/frame.h"
#include "services/common/tls_server.h"
#include "services/download/download_host.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace test_support;
using namespace std::chrono_literals;

// An HTTPS host on loopback that answers each path as the test scripted it (404 for the rest), one connection per
// request unless it keeps connections alive.
class ScriptedHost {
 public:
  // Writes the whole answer, headers included; `stopping` is set when the host goes down.
  using Answer = std::function<void(services::TlsStream& stream, const std::atomic<bool>& stopping)>;

  explicit ScriptedHost(const services::Identity& server) : context(server) {
    std::string error;
    if (!listener.Open("127.0.0.1", 0, &error)) throw std::runtime_error(error);
    acceptor = std::thread([this] { AcceptLoop(); });
  }
  ~ScriptedHost() {
    stopping = true;
    acceptor.join();
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (services::TlsStream* stream : open) stream->Shutdown();
    }
    for (std::thread& connection : connections) connection.join();
  }

  std::string BaseUrl() const { return "https://localhost:" + std::to_string(listener.Port()) + "/"; }
  void Set(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[path] = std::move(answer);
  }
  std::size_t RequestCount(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), path));
  }
  bool WaitForRequest(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    return requested.wait_for(lock, 30s, [&] { return std::count(requests.begin(), requests.end(), path) > 0; });
  }
  // Connections accepted so far.
  std::size_t Connections() {
    std::lock_guard<std::mutex> lock(mutex);
    return connections.size();
  }

  // How the host ends a kept connection once it has been idle: with a plain FIN, with a TLS close_notify first, or
  // (as when its close crosses the client's next request) with a plain FIN after that request, unanswered.
  enum class IdleClose { Fin, CloseNotify, FinAtNextRequest };
  // From now on a connection serves request after request, as nginx does, and is ended as idle once no request has
  // come for `idle`.
  void KeepAlive(std::chrono::milliseconds idle, IdleClose how) {
    std::lock_guard<std::mutex> lock(mutex);
    keepAliveIdle = idle;
    idleClose = how;
  }
  // Waits until the host has ended a connection as idle and every connection it holds is ended or idle.
  bool WaitUntilIdleClosedAll() {
    std::unique_lock<std::mutex> lock(mutex);
    return requested.wait_for(lock, 30s, [&] { return idleCloses > 0 && busy == 0; });
  }

 private:
  void AcceptLoop() {
    while (!stopping) {
      const SOCKET socket = listener.Accept(20);
      if (socket == InvalidSocketValue) continue;
      std::lock_guard<std::mutex> lock(mutex);
      connections.emplace_back([this, socket] { Serve(socket); });
    }
  }

  void Serve(SOCKET socket) {
    services::TlsStream stream(context.Get(), socket);
    std::chrono::milliseconds idle;
    IdleClose how;
    {
      std::lock_guard<std::mutex> lock(mutex);
      open.push_back(&stream);
      ++busy;
      idle = keepAliveIdle;
      how = idleClose;
    }
    bool idleEnded = false;
    if (stream.Accept()) {
      for (bool first = true;; first = false) {
        if (!first && !stream.WaitReadable(static_cast<int>(idle.count()))) {
          idleEnded = true;
          break;
        }
        if (!ServeRequest(stream) || idle.count() == 0 || stopping) break;
      }
    }
    if (idleEnded) {
      std::lock_guard<std::mutex> lock(mutex);
      --busy;
      ++idleCloses;
      requested.notify_all();
    }
    if (idleEnded && how == IdleClose::FinAtNextRequest) {
      const std::string path = ReadRequestPath(stream);
      std::lock_guard<std::mutex> lock(mutex);
      if (!path.empty()) requests.push_back(path);
    }
    if (idleEnded && how != IdleClose::CloseNotify)
      stream.Shutdown();
    else
      stream.Close();
    std::lock_guard<std::mutex> lock(mutex);
    open.erase(std::find(open.begin(), open.end(), &stream));
    if (!idleEnded) --busy;
    requested.notify_all();
  }

  // Reads one request and answers it; false when none came.
  bool ServeRequest(services::TlsStream& stream) {
    const std::string path = ReadRequestPath(stream);
    if (path.empty()) return false;
    Answer answer;
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(path);
      requested.notify_all();
      if (auto found = answers.find(path); found != answers.end()) answer = found->second;
    }
    if (answer) {
      answer(stream, stopping);
    } else {
      const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      stream.WriteAll(notFound.data(), notFound.size());
    }
    return true;
  }

  // The path of a GET, without its '/'; empty for anything else.
  static std::string ReadRequestPath(services::TlsStream& stream) {
    std::string head;
    char c;
    while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
      if (!stream.ReadExact(&c, 1)) return std::string();
      head += c;
    }
    if (head.rfind("GET /", 0) != 0) return std::string();
    return head.substr(5, head.find(' ', 5) - 5);
  }

  services::TlsServerContext context;
  services::Listener listener;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::vector<std::thread> connections;  // added by the acceptor, joined by the destructor
  std::mutex mutex;
  std::condition_variable requested;  // a request, or a connection closed
  std::map<std::string, Answer> answers;
  std::vector<std::string> requests;
  std::vector<services::TlsStream*> open;
  std::chrono::milliseconds keepAliveIdle{0};  // 0: one request per connection
  IdleClose idleClose = IdleClose::Fin;
  std::size_t idleCloses = 0;  // connections ended as idle
  std::size_t busy = 0;        // connections neither ended nor idle
};

std::string Headers(const std::string& lengthHeader, bool keepAlive = false) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + lengthHeader +
         (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

// The whole body at once; with keepAlive the connection may carry the next request.
ScriptedHost::Answer Serve(std::string body, bool keepAlive = false) {
  return [body = std::move(body), keepAlive](services::TlsStream& stream, const std::atomic<bool>&) {
    const std::string answer = Headers("Content-Length: " + std::to_string(body.size()) + "\r\n", keepAlive) + body;
    stream.WriteAll(answer.data(), answer.size());
  };
}

// A status line, then header bytes one every 20 ms that never come to the head's end: httplib's read time-out
// starts again with each of them.
ScriptedHost::Answer EndlessHead() {
  return [](services::TlsStream& stream, const std::atomic<bool>& stopping) {
    const std::string start = "HTTP/1.1 200 OK\r\nX-Filler: ";
    if (!stream.WriteAll(start.data(), start.size())) return;
    while (!stopping && stream.WriteAll("x", 1)) std::this_thread::sleep_for(20ms);
  };
}

// Reads the request and closes the connection without a byte of an answer.
ScriptedHost::Answer NoAnswer() {
  return [](services::TlsStream&, const std::atomic<bool>&) {};
}

// Announces `announced` bytes (none when 0) and sends copies of block until the client or the host gives up.
ScriptedHost::Answer Endless(std::uint64_t announced, std::string block) {
  return [announced, block = std::move(block)](services::TlsStream& stream, const std::atomic<bool>& stopping) {
    const std::string head = Headers(announced ? "Content-Length: " + std::to_string(announced) + "\r\n" : "");
    if (!stream.WriteAll(head.data(), head.size())) return;
    while (!stopping && stream.WriteAll(block.data(), block.size())) {
    }
  };
}

// The body one byte every 20 ms: about 50 bytes a second, well below any limit the rows set.
ScriptedHost::Answer Trickle(std::string body) {
  return [body = std::move(body)](services::TlsStream& stream, const std::atomic<bool>& stopping) {
    const std::string head = Headers("Content-Length: " + std::to_string(body.size()) + "\r\n");
    if (!stream.WriteAll(head.data(), head.size())) return;
    for (char c : body) {
      if (stopping || !stream.WriteAll(&c, 1)) return;
      std::this_thread::sleep_for(20ms);
    }
  };
}

std::string FileEntry(const std::string& name, const std::string& listedBytes) {
  return "<file name=\"" + name + "\" size=\"" + std::to_string(listedBytes.size()) + "\" hash=\"" +
         services::FileListHash(listedBytes) + "\"/>";
}

// Version 1, installed: a.txt and data/b.bin.
const std::string aOne = "alpha, first edition";
const std::string bOne = RandomBytes(5000, 3);
const std::string listOne = "<files>" + FileEntry("a.txt", aOne) + "<folder name=\"data\">" + FileEntry("b.bin", bOne) +
                            "</folder></files>";
// Version 2 changes a.txt alone (the fixture's hostile file), unless a row lists otherwise.
const std::string aTwo = "alpha, second edition";
const std::string block = RandomBytes(HashFileBlockSize, 5);
const std::string padding(HashFileBlockSize, 'p');

std::string ListTwo(const std::string& aListed) {
  return "<files>" + FileEntry("a.txt", aListed) + "<folder name=\"data\">" + FileEntry("b.bin", bOne) +
         "</folder></files>";
}

class HostileHostTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    signal(SIGPIPE, SIG_IGN);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    TrustOnly(Program(), certificates.CaPem());
    host = std::make_unique<ScriptedHost>(certificates.server);
    InstallVersionOne();
    WriteAll(folder / "outside" / "b.bin", bOne);
  }
  void TearDown() override {
    host.reset();
    WSACleanup();
    SetTransferRateLimitForTesting(DefaultTransferRateLimit);
    platform::https::ResetHeadDeadlineForTesting();
    QuitState = 0;
    DebugLogEnabled = false;
    ScratchFolder::TearDown();
  }

  // Version 1 installed, version 2 announced.
  static void InstallVersionOne() {
    fs::remove_all("Games/Gravelon");
    WriteAll("Games/Gravelon/a.txt", aOne);
    WriteAll("Games/Gravelon/data/b.bin", bOne);
    WriteAll("Games/Gravelon/info.xml", listOne);
    ASSERT_EQ(WriteVersionFile("Games/Gravelon/version.dat", 1), 0u);
    ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 2), 0u);
  }

  struct Ended {
    std::mutex mutex;
    std::condition_variable done;
    bool called = false;
  };
  static void OnEnd(Downloader*, const std::string&, const std::string&, void* user) {
    auto* ended = static_cast<Ended*>(user);
    std::lock_guard<std::mutex> lock(ended->mutex);
    ended->called = true;
    ended->done.notify_all();
  }

  // Starts the update to version 2; `during` runs while it goes. The job's error, -1 when it did not end. The debug
  // log of the job is kept in `logged`.
  int RunUpdate(const std::function<void(Downloader& job)>& during = {}) {
    Ended ended;
    SharedPointer<Downloader> job(new Downloader(DownloadGame, host->BaseUrl(), "Games/Gravelon/", &OnEnd, &ended, 2,
                                                 "Gravelon", {}, false));
    DebugLogEnabled = true;
    testing::internal::CaptureStdout();
    const bool started = Downloader::Start(job);
    if (started && during) during(*job);
    bool called = false;
    if (started) {
      std::unique_lock<std::mutex> lock(ended.mutex);
      called = ended.done.wait_for(lock, 60s, [&] { return ended.called; });
    }
    std::istringstream out(testing::internal::GetCapturedStdout());
    DebugLogEnabled = false;
    logged.clear();
    for (std::string line; std::getline(out, line);) logged.push_back(line);
    if (!called) return -1;
    LOCK lock(&job->mutex);
    failures = job->failures;
    return job->error;
  }

  // Version 1 as it was installed, and the folder outside as it was.
  void ExpectInstalledVersionIntact() {
    std::uint32_t installed = 0;
    EXPECT_TRUE(ReadVersionFile("Games/Gravelon/version.dat", &installed));
    EXPECT_EQ(installed, 1u);
    EXPECT_EQ(ReadAll("Games/Gravelon/a.txt"), aOne);
    EXPECT_EQ(ReadAll("Games/Gravelon/data/b.bin"), bOne);
    EXPECT_EQ(ReadAll("Games/Gravelon/info.xml"), listOne);
    EXPECT_EQ(ReadAll(folder / "outside" / "b.bin"), bOne);
    std::size_t outside = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder / "outside")) {
      (void)entry;
      ++outside;
    }
    EXPECT_EQ(outside, 1u);
  }

  // The regular files below Downloads/.
  static std::vector<std::string> LeftInDownloads() {
    std::vector<std::string> files;
    if (!fs::exists("Downloads")) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator("Downloads"))
      if (!entry.is_directory()) files.push_back(entry.path().generic_string());
    return files;
  }

  TestCertificates certificates;
  std::unique_ptr<ScriptedHost> host;
  std::uint64_t failures = 0;
  std::vector<std::string> logged;
};

TEST_F(HostileHostTest, EveryHostileAnswerEndsTheJobWithItsErrorAndLosesNothing) {
  const std::string paddedOnce = block + [] {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += padding;
    return bytes;
  }();
  // The list's hash is a byte-wise sum: 256 equal blocks add nothing to it.
  ASSERT_EQ(services::FileListHash(block), services::FileListHash(paddedOnce));
  const std::vector<std::string> stagedList = {"Downloads/Games/Gravelon/2/info.xml"};
  const TransferRateLimit_t slowForTests{1024, 200ms};
  const std::string stagedFile = "Downloads/Games/Gravelon/2/a.txt";
  std::string otherBytes = aTwo;
  otherBytes.back() = '!';
  // Quits once `path` has been asked for, and counts the connections the host has accepted by then.
  std::size_t connectionsAtQuit = 0;
  auto quitDuring = [&](const std::string& path) {
    return [&, path](Downloader&) {
      ASSERT_TRUE(host->WaitForRequest(path));
      QuitState = 1;
      connectionsAtQuit = host->Connections();
    };
  };
  // The info stage logs the result of the list's download.
  auto listResult = [](HRESULT result) {
    return "File list download failed: " + std::to_string(static_cast<std::uint32_t>(result));
  };

  struct Row {
    const char* what;
    std::function<void()> arrange;
    int error;
    std::uint64_t failures;
    std::string cause;              // in the debug line of each failed try (or the list's)
    std::vector<std::string> left;  // what may stay in Downloads/: the list of a job whose list was good
    std::function<void(Downloader&)> during = {};
  };
  const std::vector<Row> rows = {
      {"a body that streams on past its listed size",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", Endless(2ull << 30, std::string(65536, 'x')));
       },
       DownloadErrorFile, 3, "ran past its listed size (more than 21 bytes)", stagedList},
      {"a body padded by 256 equal blocks: the hash stays, the length does not",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(block)));
         host->Set("2/a.txt", Serve(paddedOnce));
       },
       DownloadErrorFile, 3, "ran past its listed size (more than 65536 bytes)", stagedList},
      {"a body shorter than its listed size with the listed hash",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(paddedOnce)));
         host->Set("2/a.txt", Serve(block));
       },
       DownloadErrorFile, 3, "ended short of its listed size (65536 of 16842752 bytes)", stagedList},
      {"a body of the listed size with another hash",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", Serve(otherBytes));
       },
       DownloadErrorFile, 3, "does not have its listed hash", stagedList},
      {"a body refused with an HTTP status",
       [&] { host->Set("2/info.xml", Serve(ListTwo(aTwo))); },
       DownloadErrorFile, 3, "refused with HTTP status 404", stagedList},
      {"a host that closes the connection without answering",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", NoAnswer());
       },
       DownloadErrorFile, 3, "got no answer (network error", stagedList},
      {"a file list that streams without end",
       [&] {
         host->Set("2/info.xml", Endless(0, "<files>" + std::string(65536, ' ')));
       },
       DownloadErrorList, 0, "", {}},
      {"a file list that arrives a byte at a time",
       [&] {
         SetTransferRateLimitForTesting(slowForTests);
         host->Set("2/info.xml", Trickle(ListTwo(aTwo)));
       },
       DownloadErrorList, 0, "", {}},
      {"a file list whose answer head never ends",
       [&] {
         platform::https::SetHeadDeadlineForTesting(300ms);
         host->Set("2/info.xml", EndlessHead());
       },
       DownloadErrorList, 0, listResult(INET_E_CONNECTION_TIMEOUT), {}},
      {"a file list whose answer head never ends while the launcher quits (long before its deadline)",
       [&] { host->Set("2/info.xml", EndlessHead()); },
       DownloadErrorList, 0, listResult(E_ABORT), {}, quitDuring("2/info.xml")},
      {"a body that arrives a byte at a time",
       [&] {
         SetTransferRateLimitForTesting(slowForTests);
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", Trickle(aTwo + std::string(4000, '.')));
       },
       DownloadErrorFile, 3, "too slow", stagedList},
      {"a body whose answer head never ends",
       [&] {
         platform::https::SetHeadDeadlineForTesting(300ms);
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", EndlessHead());
       },
       DownloadErrorFile, 3, "got no answer (time-out)", stagedList},
      // Quitting is no failure of the file's, yet leaves it missing: the job fails without another try.
      {"a slow body while the launcher quits",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", Trickle(aTwo));
       },
       DownloadErrorFile, 0, "", stagedList, quitDuring("2/a.txt")},
      {"an answer head that never ends while the launcher quits (long before its deadline)",
       [&] {
         host->Set("2/info.xml", Serve(ListTwo(aTwo)));
         host->Set("2/a.txt", EndlessHead());
       },
       DownloadErrorFile, 0, "", stagedList, quitDuring("2/a.txt")},
      {"a link to a folder outside, planted in the game folder",
       [&] {
         // Version 2 adds data/c.txt and drops data/b.bin: a move into data/ and a removal from it.
         fs::remove_all("Games/Gravelon/data");
         fs::create_directory_symlink(folder / "outside", "Games/Gravelon/data");
         const std::string c = "new in two";
         host->Set("2/info.xml", Serve("<files>" + FileEntry("a.txt", aOne) + "<folder name=\"data\">" +
                                         FileEntry("c.txt", c) + "</folder></files>"));
         host->Set("2/data/c.txt", Serve(c));
       },
       DownloadErrorMove, 0, "", {}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host = std::make_unique<ScriptedHost>(certificates.server);
    connectionsAtQuit = 0;
    row.arrange();
    const int error = RunUpdate(row.during);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(failures, row.failures);
    // No connection after the quit.
    if (connectionsAtQuit != 0) {
      EXPECT_EQ(host->Connections(), connectionsAtQuit);
    }
    // One line per failed try, naming the staged file and the cause; never a URL.
    std::size_t tries = 0;
    bool causeLogged = row.cause.empty();
    for (const std::string& line : logged) {
      EXPECT_EQ(line.find("https:"), std::string::npos) << line;
      causeLogged = causeLogged || line.find(row.cause) != std::string::npos;
      if (line.rfind("A download ", 0) != 0) continue;
      EXPECT_NE(line.find(row.cause), std::string::npos) << line;
      EXPECT_EQ(line.substr(line.size() - stagedFile.size() - 2), ": " + stagedFile) << line;
      ++tries;
    }
    EXPECT_EQ(tries, row.failures);
    EXPECT_TRUE(causeLogged) << row.cause;
    if (fs::is_symlink("Games/Gravelon/data")) {
      // The moves and removals that would have gone through the link did not happen; what the link leads to stays.
      EXPECT_FALSE(fs::exists(folder / "outside" / "c.txt"));
      fs::remove("Games/Gravelon/data");
      WriteAll("Games/Gravelon/data/b.bin", bOne);
      EXPECT_EQ(ReadAll("Downloads/Games/Gravelon/2/data/c.txt"), "new in two");
      fs::remove_all("Downloads");
    }
    ExpectInstalledVersionIntact();
    EXPECT_EQ(LeftInDownloads(), row.left);
    fs::remove_all("Downloads");
    SetTransferRateLimitForTesting(DefaultTransferRateLimit);
    platform::https::ResetHeadDeadlineForTesting();
    QuitState = 0;
  }
}

// A host that closes kept-alive connections once they have been idle for a while (nginx's keepalive_timeout), and
// workers that pause longer than that (a busy machine, a laptop asleep): a request on a connection that was closed
// under it gets no answer, and goes once more on a new connection without counting as a failure.
TEST_F(HostileHostTest, AConnectionTheHostClosedWhileIdleIsNoFailure) {
  std::string list = "<files>" + FileEntry("a.txt", aOne) + "<folder name=\"data\">" + FileEntry("b.bin", bOne) +
                     "</folder>";
  std::vector<std::string> bodies;
  for (unsigned i = 0; i < 12; ++i) {
    bodies.push_back(RandomBytes(3000 + i, 20 + i));
    list += FileEntry("f" + std::to_string(i) + ".bin", bodies.back());
  }
  list += "</files>";

  struct Case {
    const char* what;
    ScriptedHost::IdleClose how;
  };
  for (const Case& closing : {Case{"closed with a plain FIN", ScriptedHost::IdleClose::Fin},
                              Case{"closed with close_notify first", ScriptedHost::IdleClose::CloseNotify},
                              Case{"closed as the next request arrives", ScriptedHost::IdleClose::FinAtNextRequest}}) {
    SCOPED_TRACE(closing.what);
    InstallVersionOne();
    host = std::make_unique<ScriptedHost>(certificates.server);
    host->KeepAlive(100ms, closing.how);
    host->Set("2/info.xml", Serve(list, true));
    // No file is answered before the workers' pause has begun: each of them is paused with a connection kept.
    std::promise<void> pausing;
    std::shared_future<void> paused = pausing.get_future().share();
    for (unsigned i = 0; i < bodies.size(); ++i) {
      host->Set("2/f" + std::to_string(i) + ".bin",
                [paused, answer = Serve(bodies[i], true)](services::TlsStream& stream, const std::atomic<bool>& stopping) {
                  paused.wait_for(30s);
                  answer(stream, stopping);
                });
    }

    const int error = RunUpdate([&](Downloader& job) {
      ASSERT_TRUE(host->WaitForRequest("2/f0.bin"));
      // The workers stop at their next lock of the job (as the first bytes of their answers arrive), until the host
      // has ended their connections as idle.
      LOCK pause(&job.mutex);
      pausing.set_value();
      ASSERT_TRUE(host->WaitUntilIdleClosedAll());
    });
    EXPECT_EQ(error, DownloadErrorNone);
    EXPECT_EQ(failures, 0u);
    for (unsigned i = 0; i < bodies.size(); ++i)
      EXPECT_TRUE(ReadAll("Games/Gravelon/f" + std::to_string(i) + ".bin") == bodies[i]) << "f" << i << ".bin";
    std::uint32_t installed = 0;
    EXPECT_TRUE(ReadVersionFile("Games/Gravelon/version.dat", &installed));
    EXPECT_EQ(installed, 2u);
    fs::remove_all("Downloads");
  }
}

// A job that was killed mid-transfer left bodies in the incoming slots; the next job of that version clears them,
// so that nothing of the earlier job outlives a successful one.
TEST_F(HostileHostTest, WhatAnInterruptedJobLeftInItsSlotsGoesWithTheNextJob) {
  for (int slot = 0; slot < DownloadWorkerCount; ++slot) {
    WriteAll("Downloads/Games/Gravelon/2.incoming/slot" + std::to_string(slot), "partial");
    WriteAll("Downloads/Games/Gravelon/2.incoming/slot" + std::to_string(slot) + ".exe", "partial");
  }
  host->Set("2/info.xml", Serve(ListTwo(aTwo)));
  host->Set("2/a.txt", Serve(aTwo));
  ASSERT_EQ(RunUpdate(), DownloadErrorNone);
  EXPECT_EQ(ReadAll("Games/Gravelon/a.txt"), aTwo);
  EXPECT_EQ(LeftInDownloads(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists("Downloads/Games/Gravelon/2.incoming"));
}

TEST_F(HostileHostTest, AFullDiskEndsTheJobAtItsFirstFailedWrite) {
  const std::string big = RandomBytes(256 * 1024, 9);
  host->Set("2/info.xml", Serve(ListTwo(big)));
  host->Set("2/a.txt", Serve(big));
  // Files may grow to 64 KiB: the list fits, the body does not (EFBIG, as a full disk's ENOSPC fails a write).
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
  struct rlimit small = previous;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = RunUpdate();
  setrlimit(RLIMIT_FSIZE, &previous);
  sigaction(SIGXFSZ, &before, nullptr);

  EXPECT_EQ(error, DownloadErrorFile);
  EXPECT_EQ(failures, 1u);  // not tried again: the disk stays full
  EXPECT_EQ(host->RequestCount("2/a.txt"), 1u);
  ExpectInstalledVersionIntact();
  EXPECT_EQ(LeftInDownloads(), std::vector<std::string>{"Downloads/Games/Gravelon/2/info.xml"});
}

}  // namespace
