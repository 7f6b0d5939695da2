// Download jobs against a real web server: Debian's nginx serves a game build as plain static files over TLS, with
// its own keep-alive and idle-close behaviour in place of the services' download host. The build, its list and its
// signed program come from the host's own code; nginx only serves the files.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "download/signature.h"
#include "foundation/mutex.h"
#include "foundation/version.h"
#include "services/download/download_host.h"
#include "tests/download/job_runner.h"
#include "tests/support/free_port.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace download_test;
using namespace test_support;
using namespace std::chrono_literals;

constexpr char nginxProgram[] = "/usr/sbin/nginx";

// A request as nginx's access log names it.
struct Answered {
  std::uint64_t connection = 0;  // nginx's serial number of the connection
  int status = 0;
  std::string path;
};

// nginx in a prefix folder of its own (configuration, pid, logs, temporary files, site) on a free loopback port: one
// process in the foreground, a child of the test that Stop ends and that the kernel kills when the test dies first.
class Nginx {
 public:
  // httpDirectives go into the http block, where nginx's defaults hold otherwise.
  Nginx(fs::path prefix, const services::Identity& server, std::string httpDirectives)
      : prefix(std::move(prefix)), httpDirectives(std::move(httpDirectives)) {
    fs::create_directories(this->prefix / "logs");
    fs::create_directories(this->prefix / "temp");
    WriteAll(this->prefix / "server.crt", services::CertificatePem(server.certificate.get()));
    WriteAll(this->prefix / "server.key", services::PrivateKeyPem(server.key.get()));
  }
  ~Nginx() { Stop(); }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  // The served files: Site() / path is served as /path.
  fs::path Site() const { return prefix / "site"; }

  // False with *error (what nginx said) when it did not come up. A port taken between the probe and nginx's bind is
  // replaced by another.
  bool Start(std::string* error) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = FreeLoopbackPort();
      if (port == 0) break;
      WriteAll(prefix / "nginx.conf", Configuration());
      fs::remove(prefix / "nginx.pid");
      if (!Spawn()) break;
      // It listens once it has written its pid.
      const std::string pidLine = std::to_string(pid) + "\n";
      const bool listening =
          WaitUntil([&] { return !Running() || ReadAll(prefix / "nginx.pid") == pidLine; }) && Running();
      if (listening) return true;
      Stop();
      *error = ReadAll(prefix / "logs" / "stderr.log") + ReadAll(prefix / "logs" / "error.log");
      if (error->find("Address already in use") == std::string::npos) return false;
    }
    *error = "nginx could not be started";
    return false;
  }

  // Ends nginx (SIGTERM, after 10 s SIGKILL) and reaps it; true when no process of it is left.
  bool Stop() {
    if (pid <= 0) return true;
    bool ended = Reaped();
    if (!ended) {
      kill(pid, SIGTERM);
      ended = WaitUntil([&] { return Reaped(); }, 10s);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const bool gone = kill(pid, 0) != 0 && errno == ESRCH;
    pid = -1;
    return gone;
  }

  std::uint16_t Port() const { return port; }
  std::string BaseUrl() const { return "https://localhost:" + std::to_string(port) + "/"; }

  // The requests answered so far, in the order nginx logged them.
  std::vector<Answered> AccessLog() const {
    std::vector<Answered> answered;
    std::istringstream lines(ReadAll(prefix / "logs" / "access.log"));
    Answered one;
    while (lines >> one.connection >> one.status >> one.path) answered.push_back(one);
    return answered;
  }

  // For failure messages.
  std::string Logs() const {
    return "nginx's access log:\n" + ReadAll(prefix / "logs" / "access.log") + "nginx's error log:\n" +
           ReadAll(prefix / "logs" / "error.log");
  }

 private:
  std::string Configuration() const {
    const std::string p = prefix.string() + "/";
    std::string temp;
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      temp += std::string("  ") + kind + "_temp_path \"" + p + "temp/" + kind + "\";\n";
    return "daemon off;\n"
           "master_process off;\n"
           "pid \"" + p + "nginx.pid\";\n"
           "error_log \"" + p + "logs/error.log\" info;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  log_format answered '$connection $status $request_uri';\n"
           "  access_log \"" + p + "logs/access.log\" answered;\n" +
           temp +
           "  default_type application/octet-stream;\n"
           "  " + httpDirectives + "\n"
           "  server {\n"
           "    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n"
           "    server_name localhost;\n"
           "    ssl_certificate \"" + p + "server.crt\";\n"
           "    ssl_certificate_key \"" + p + "server.key\";\n"
           "    root \"" + p + "site\";\n"
           "  }\n"
           "}\n";
  }

  bool Spawn() {
    const std::string program = nginxProgram, prefixArgument = prefix.string() + "/",
                      configuration = (prefix / "nginx.conf").string(),
                      output = (prefix / "logs" / "stderr.log").string();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-p"),
                          const_cast<char*>(prefixArgument.c_str()), const_cast<char*>("-c"),
                          const_cast<char*>(configuration.c_str()), nullptr};
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls until exec. Killed with the test process, however that ends.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
      close_range(3, ~0u, 0);
      execv(argv[0], argv);
      _exit(127);
    }
    return pid > 0;
  }

  bool Running() { return pid > 0 && !Reaped(); }

  bool Reaped() {
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    return result == pid || (result < 0 && errno == ECHILD);
  }

  fs::path prefix;
  std::string httpDirectives;
  std::uint16_t port = 0;
  pid_t pid = -1;
};

// The client ends of TCP connections to 127.0.0.1:port on this machine, by state, as /proc/net/tcp lists them.
struct ClientEnds {
  int established = 0;
  int closedByServer = 0;  // CLOSE_WAIT: the server has closed, the client has not yet
};

ClientEnds ClientEndsTo(std::uint16_t port) {
  ClientEnds ends;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    if (remote.size() < 5 || std::stoul(remote.substr(remote.size() - 4), nullptr, 16) != port) continue;
    if (state == "01") ends.established += 1;
    if (state == "08") ends.closedByServer += 1;
  }
  return ends;
}

// The build: a signed program, a text, data packs in two folders (one of them over a hash block) and a language
// pack. Sixteen files: enough that four workers still have files to fetch after a pause.
std::map<std::string, std::string> BuildFiles() {
  std::map<std::string, std::string> files = {
      {"Gravelon.exe", RandomBytes(40000, 1)},
      {"readme.txt", "Gravelon, served by nginx\n"},
      {"data/maps/harbour.map", RandomBytes(70000, 2)},
      {"lang/en.pak", "english"},
  };
  for (int pack = 1; pack <= 12; ++pack) {
    const std::string number = (pack < 10 ? "0" : "") + std::to_string(pack);
    files["data/pack" + number + ".pak"] = RandomBytes(3000 + 2500 * static_cast<std::size_t>(pack), 10 + pack);
  }
  return files;
}

const std::string listPath = "/" + gamePrefix + "1/info.xml";

class NginxTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // install-deps installs it: its absence is a broken machine, not a reason to skip.
    ASSERT_EQ(access(nginxProgram, X_OK), 0)
        << nginxProgram << " is missing; scripts/install-deps.sh installs it (nginx-light)";
    ASSERT_TRUE(StartSocketLayer());
    socketLayer = true;
    TrustOnly(Program(), certificates.CaPem());
    fs::create_directories("Games/Gravelon");
    MakeSite();
  }

  void TearDown() override {
    if (nginx) {
      const std::uint16_t port = nginx->Port();
      EXPECT_TRUE(nginx->Stop()) << "nginx outlived its stop";
      EXPECT_FALSE(RawLoopbackClient(port).Connected()) << "port " << port << " is still served";
      nginx.reset();
    }
    if (socketLayer) StopSocketLayer();
    ScratchFolder::TearDown();
  }

  // The build made and signed by the download host's code as it serves one, its list included, written where nginx
  // serves it: <tree><version>/<path>.
  void MakeSite() {
    const fs::path content = folder / "content";
    const std::map<std::string, std::string> files = BuildFiles();
    for (const auto& [rel, bytes] : files) WriteAll(content / gamePrefix / "1" / rel, bytes);
    services::DownloadHost host(certificates.server, certificates.signer);
    std::string error;
    ASSERT_TRUE(host.Load(content.string(), &error)) << error;
    for (const auto& [rel, bytes] : files) served[rel] = host.ServedFile(gamePrefix + "1/" + rel);
    served["info.xml"] = host.ServedFile(gamePrefix + "1/info.xml");
    for (const auto& [rel, bytes] : served) ASSERT_FALSE(bytes.empty()) << rel;
  }

  void StartNginx(const std::string& httpDirectives = "") {
    nginx = std::make_unique<Nginx>(folder / "nginx", certificates.server, httpDirectives);
    for (const auto& [rel, bytes] : served) WriteAll(nginx->Site() / gamePrefix / "1" / rel, bytes);
    std::string error;
    ASSERT_TRUE(nginx->Start(&error)) << error;
  }

  Job GameJob() const {
    Job job;
    job.base = nginx->BaseUrl();
    return job;
  }

  // Every file of the build and its list in the game folder, as served.
  void ExpectInstalled() const {
    for (const auto& [rel, bytes] : served) {
      const std::string installed = ReadAll("Games/Gravelon/" + rel);
      EXPECT_TRUE(installed == bytes) << rel << ": " << installed.size() << " bytes installed, " << bytes.size()
                                      << " served";
    }
    EXPECT_EQ(VerifyFileSignature("Games/Gravelon/Gravelon.exe"), 0);
    EXPECT_EQ(InstalledVersion(), 1u);
  }

  void Install() {
    ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 1), 0u);
    ASSERT_EQ(RunJob(GameJob()).downloader->error, DownloadErrorNone) << nginx->Logs();
    ExpectInstalled();
  }

  // The paths nginx answered from the index-th request on, and their statuses.
  std::multiset<std::string> AnsweredFrom(std::size_t index) const {
    std::multiset<std::string> paths;
    const std::vector<Answered> log = nginx->AccessLog();
    for (std::size_t i = index; i < log.size(); ++i) {
      EXPECT_EQ(log[i].status, 200) << log[i].path;
      paths.insert(log[i].path);
    }
    return paths;
  }

  TestCertificates certificates;
  bool socketLayer = false;
  std::map<std::string, std::string> served;  // path in the build -> served bytes; the list too
  std::unique_ptr<Nginx> nginx;
};

TEST_F(NginxTest, InstallsTheBuildFromNothing) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  ASSERT_NO_FATAL_FAILURE(Install());
  EXPECT_FALSE(fs::exists("Games/Gravelon/newversion.dat"));
  // The list, then every file once.
  std::multiset<std::string> expected;
  for (const auto& [rel, bytes] : served) expected.insert("/" + gamePrefix + "1/" + rel);
  EXPECT_EQ(AnsweredFrom(0), expected);
  EXPECT_EQ(nginx->AccessLog().front().path, listPath);
}

TEST_F(NginxTest, JobOverAnUnchangedInstallFetchesOnlyTheList) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::size_t before = nginx->AccessLog().size();
  Ran ran = RunJob(GameJob());
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  EXPECT_EQ(AnsweredFrom(before), std::multiset<std::string>{listPath});
  EXPECT_EQ(ran.downloader->queuedBytes, 0u);
  EXPECT_EQ(ran.downloader->filesDone, served.size() - 1);
  ExpectInstalled();
}

TEST_F(NginxTest, RepairFetchesOnlyTheDamagedFile) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  ASSERT_NO_FATAL_FAILURE(Install());
  // Same size, one byte changed: only its hash tells.
  std::string damaged = served["data/pack05.pak"];
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
  WriteAll("Games/Gravelon/data/pack05.pak", damaged);
  const std::size_t before = nginx->AccessLog().size();
  Ran ran = RunJob(GameJob());
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  EXPECT_EQ(AnsweredFrom(before),
            (std::multiset<std::string>{listPath, "/" + gamePrefix + "1/data/pack05.pak"}));
  EXPECT_EQ(ran.downloader->completedBytes, served["data/pack05.pak"].size());
  ExpectInstalled();
}

TEST_F(NginxTest, WorkersHeldPastTheIdleTimeoutFetchEveryFileOnNewConnections) {
  // nginx closes a kept-alive connection after a second without a request, and answers at most 20 requests a
  // second, so that most files are still to come when the workers are held.
  ASSERT_NO_FATAL_FAILURE(StartNginx(
      "keepalive_timeout 1s; limit_req_zone $server_name zone=files:1m rate=20r/s; limit_req zone=files burst=100;"));
  ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 1), 0u);
  const Job job = GameJob();
  Ran ran = StartJob(job);
  auto filesAnswered = [&] {
    std::size_t files = 0;
    for (const Answered& answered : nginx->AccessLog()) files += answered.path != listPath;
    return files;
  };
  // Once the first files have come, every worker is held at its next lock until nginx has closed each connection
  // they keep: their ends wait in CLOSE_WAIT.
  const bool filesCame = WaitUntil([&] { return filesAnswered() > 0; });
  bool filesLeft = false, connectionsClosed = false;
  std::size_t answeredBeforeHold = 0;
  if (filesCame) {
    LOCK hold(&ran.downloader->mutex);
    filesLeft = !ran.downloader->fileQueue.empty();
    connectionsClosed = WaitUntil([&] {
      const ClientEnds ends = ClientEndsTo(nginx->Port());
      return ends.established == 0 && ends.closedByServer > 0;
    });
    answeredBeforeHold = nginx->AccessLog().size();
  }
  WaitForJob(ran, job);
  ASSERT_TRUE(filesCame) << nginx->Logs();
  ASSERT_TRUE(filesLeft) << "every file was fetched before the hold";
  ASSERT_TRUE(connectionsClosed) << "nginx did not close the idle connections";

  const Downloader& d = *ran.downloader;
  std::string failed;
  for (const auto& [url, count] : d.failuresByUrl) failed += "  " + url + ": " + std::to_string(count) + "\n";
  ASSERT_EQ(d.error, DownloadErrorNone) << "failed requests:\n" << failed << nginx->Logs();
  // A connection that the server closed while it was idle is no fault of a file.
  EXPECT_EQ(d.failures, 0u);
  EXPECT_EQ(d.filesDone, served.size() - 1);
  ExpectInstalled();
  // The files after the hold came over connections opened after it.
  const std::vector<Answered> log = nginx->AccessLog();
  ASSERT_LT(answeredBeforeHold, log.size());
  std::uint64_t lastBeforeHold = 0;
  for (std::size_t i = 0; i < answeredBeforeHold; ++i) lastBeforeHold = std::max(lastBeforeHold, log[i].connection);
  for (std::size_t i = answeredBeforeHold; i < log.size(); ++i) EXPECT_GT(log[i].connection, lastBeforeHold);
}

}  // namespace
