// Whole download jobs against the download host on loopback: install, update, repair, damaged and lost downloads,
// signature and move failures, the launcher's own job, with the progress counters read while the workers run.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "download/signature.h"
#include "foundation/version.h"
#include "platform/testing.h"
#include "platform/wintrust.h"
#include "services/common/signing.h"
#include "services/download/download_host.h"
#include "tests/download/job_runner.h"
#include "tests/download/relay.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace download_test;
using namespace test_support;
using namespace std::chrono_literals;

// Each test starts from a scratch folder where only the test CA is trusted for the program folder.
// A version-1 build lies under content/games/gravelon/1, a download host serves that content with
// the test server certificate and signer, and the game folder exists empty.
class JobTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    TrustOnly(Program(), certificates.CaPem());
    ASSERT_TRUE(ReadWholeProgram());
    content = folder / "content";
    WriteVersion1();
    host = std::make_unique<services::DownloadHost>(certificates.server, certificates.signer);
    std::string error;
    ASSERT_TRUE(host->Load(content.string(), &error)) << error;
    // Port 0 lets the host take a free loopback port, which Port() and BaseUrl() then report.
    ASSERT_TRUE(host->Start("127.0.0.1", 0, &error)) << error;
    fs::create_directories("Games/Gravelon");
  }
  void TearDown() override {
    // The host is destroyed before the scratch folder's own teardown. The move-failure hook is
    // cleared so that it cannot carry into the next test.
    host.reset();
    platform::testing::SetMoveFileFailure(nullptr);
    ScratchFolder::TearDown();
  }

  bool ReadWholeProgram() {
    standIn = ReadAll(STAND_IN_GAME);
    return !standIn.empty();
  }

  // Builds are numbered folders under content/games/gravelon, which the host serves under
  // gamePrefix plus the version.
  fs::path Build(unsigned version) const { return content / "games" / "gravelon" / std::to_string(version); }

  void WriteVersion1() {
    const fs::path build = Build(1);
    WriteAll(build / "Gravelon.exe", standIn);
    WriteAll(build / "Setup.exe", standIn);
    WriteAll(build / "readme.txt", "Gravelon 1");
    WriteAll(build / "data" / "a.txt", "alpha, first edition");
    WriteAll(build / "data" / "b.bin", RandomBytes(300000, 11));
    WriteAll(build / "lang" / "en.pak", "english");
    WriteAll(build / "lang" / "de.pak", "deutsch");
    WriteAll(build / "server.cfg", "port=1");
    // The list names files only, with no size or hash. The default selectors are Client and EN, so
    // de.pak (DE) and server.cfg (Server) are left out, and six files install.
    WriteAll(build / "info.xml",
              "<files><file name=\"Gravelon.exe\"/><file name=\"Setup.exe\" exec=\"--install\" execName=\"Setup\"/>"
              "<file name=\"readme.txt\"/><folder name=\"data\"><file name=\"a.txt\"/><file name=\"b.bin\"/></folder>"
              "<folder name=\"lang\"><file name=\"en.pak\" selector=\"EN\"/><file name=\"de.pak\" selector=\"DE\"/>"
              "</folder><file name=\"server.cfg\" selector=\"Server\"/></files>");
  }

  // Version 2: a.txt changed, readme.txt gone, data/c.txt new; the rest as in version 1.
  void WriteVersion2() {
    const fs::path build = Build(2);
    fs::create_directories(build);
    // The recursive copy brings the whole version-1 tree, info.xml included, which is then edited.
    fs::copy(Build(1), build, fs::copy_options::recursive);
    fs::remove(build / "readme.txt");
    WriteAll(build / "data" / "a.txt", "alpha, second edition");
    WriteAll(build / "data" / "c.txt", "new in two");
    std::string list = ReadAll(build / "info.xml");
    list.replace(list.find("<file name=\"readme.txt\"/>"), 25, "");
    list.replace(list.find("<file name=\"b.bin\"/>"), 20, "<file name=\"b.bin\"/><file name=\"c.txt\"/>");
    WriteAll(build / "info.xml", list);
    std::string error;
    // Loading again makes the host serve the new build.
    ASSERT_TRUE(host->Load(content.string(), &error)) << error;
  }

  Ran Run(Job job, services::DownloadHost* from = nullptr) {
    // A job without a base URL goes to this test's host, or to the host given.
    if (job.base.empty()) job.base = (from ? from : host.get())->BaseUrl();
    return RunJob(job);
  }

  // The served bytes of a file of the game tree.
  std::string Served(unsigned version, const std::string& rel) const {
    return host->ServedFile(gamePrefix + std::to_string(version) + "/" + rel);
  }

  // A multiset keeps repeats, so a file fetched twice counts twice, and the workers' order does
  // not matter.
  std::multiset<std::string> Requests() const {
    const std::vector<std::string> requests = host->Requests();
    return std::multiset<std::string>(requests.begin(), requests.end());
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(Program() / "stand-in-game.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TestCertificates certificates;
  std::string standIn;
  fs::path content;
  std::unique_ptr<services::DownloadHost> host;
};

// The six files the default selectors install.
const std::vector<std::string> installedFiles = {"Gravelon.exe", "Setup.exe", "readme.txt",
                                                 "data/a.txt",   "data/b.bin", "lang/en.pak"};

TEST_F(JobTest, InstallsFromNothing) {
  // Announcing version 1 beforehand lets the test check that a job removes newversion.dat once the
  // version it names is installed.
  ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 1), 0u);
  Ran ran = Run(Job{});
  Downloader& d = *ran.downloader;
  ASSERT_EQ(d.error, DownloadErrorNone);
  // finished is already 1 when the callback runs, as finishedAtCall shows.
  EXPECT_EQ(d.finished.load(), 1);
  EXPECT_EQ(ran.outcome->finishedAtCall, 1);

  std::uint64_t total = 0;
  for (const std::string& rel : installedFiles) {
    // Each installed file must equal the host's non-empty served bytes, and their sizes add up to
    // total, which every byte counter below must reach.
    const std::string served = Served(1, rel);
    ASSERT_FALSE(served.empty()) << rel;
    EXPECT_EQ(ReadAll("Games/Gravelon/" + rel), served) << rel;
    total += served.size();
  }
  EXPECT_FALSE(fs::exists("Games/Gravelon/lang/de.pak"));
  EXPECT_FALSE(fs::exists("Games/Gravelon/server.cfg"));
  EXPECT_EQ(ReadAll("Games/Gravelon/info.xml"), Served(1, "info.xml"));
  EXPECT_EQ(InstalledVersion(), 1u);
  EXPECT_FALSE(fs::exists("Games/Gravelon/newversion.dat"));
  // The list's program ran from the staging folder, checked and with its arguments; the game itself is signed.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Setup.exe\t--install"});
  EXPECT_EQ(VerifyFileSignature("Games/Gravelon/Gravelon.exe"), 0);

  // Every file fetched once; the counters add up.
  std::multiset<std::string> expected = {gamePrefix + "1/info.xml"};
  for (const std::string& rel : installedFiles) expected.insert(gamePrefix + "1/" + rel);
  EXPECT_EQ(Requests(), expected);
  // filesTotal and filesDone count the six files, not the list.
  EXPECT_EQ(d.filesTotal, installedFiles.size());
  EXPECT_EQ(d.filesDone, installedFiles.size());
  EXPECT_EQ(d.bytesTotal, total);
  // Nothing was present, so every byte was queued and completed, and presentBytes stays 0.
  EXPECT_EQ(d.queuedBytes, total);
  EXPECT_EQ(d.completedBytes, total);
  EXPECT_EQ(d.presentBytes, 0u);
  EXPECT_EQ(d.failures, 0u);
  const DownloadProgress_t progress = d.GetProgress();
  EXPECT_EQ(progress.bytesDone, total);
  EXPECT_EQ(progress.bytesToDownload, total);
  EXPECT_EQ(progress.filesDone, progress.filesTotal);
  // At least one progress read ran while the job was working.
  EXPECT_GT(ran.progressReads, 0u);

  // Staged files all moved; the workers' scratch space is gone.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator("Downloads/Games/Gravelon/1"))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  EXPECT_FALSE(fs::exists("Downloads/Games/Gravelon/1.incoming"));
}

TEST_F(JobTest, VersionFileNamesTheInstalledVersion) {
  // A later check announced version 2 while this job fetched 1.
  ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 2), 0u);
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  EXPECT_EQ(InstalledVersion(), 1u);
  EXPECT_EQ(InstalledVersion("Games/Gravelon/newversion.dat"), 2u);
}

TEST_F(JobTest, UpdateFetchesChangedFilesAndRemovesObsoleteOnes) {
  // Version 1 is installed first; the update then takes version 2 against an empty request log.
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  WriteVersion2();
  host->ClearRequests();
  ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 2), 0u);
  Job update;
  update.version = 2;
  Ran ran = Run(update);
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);

  // Only the list and the two files whose content differs are fetched; b.bin and the programs
  // match and stay.
  EXPECT_EQ(Requests(), (std::multiset<std::string>{gamePrefix + "2/info.xml", gamePrefix + "2/data/a.txt",
                                                     gamePrefix + "2/data/c.txt"}));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/a.txt"), "alpha, second edition");
  EXPECT_EQ(ReadAll("Games/Gravelon/data/c.txt"), "new in two");
  // readme.txt is in the installed list but not the new one, so it is removed as obsolete.
  EXPECT_FALSE(fs::exists("Games/Gravelon/readme.txt"));
  EXPECT_TRUE(fs::exists("Games/Gravelon/data/b.bin"));
  EXPECT_EQ(ReadAll("Games/Gravelon/info.xml"), Served(2, "info.xml"));
  EXPECT_EQ(InstalledVersion(), 2u);
  EXPECT_FALSE(fs::exists("Games/Gravelon/newversion.dat"));
  // Setup.exe was present: not fetched and not run again.
  EXPECT_EQ(LogLines().size(), 1u);
  const Downloader& d = *ran.downloader;
  const std::uint64_t changed = Served(2, "data/a.txt").size() + Served(2, "data/c.txt").size();
  EXPECT_EQ(d.completedBytes, changed);
  // Every file is either present or completed, so the two counters add up to bytesTotal.
  EXPECT_EQ(d.presentBytes + d.completedBytes, d.bytesTotal);
  EXPECT_EQ(d.filesDone, d.filesTotal);
}

TEST_F(JobTest, RepairFetchesDamagedFilesAndRunsTheListsProgramsAgain) {
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  // Same length as the original, with the last letter upper-cased, so only the hash shows the
  // damage.
  WriteAll("Games/Gravelon/data/a.txt", "alpha, first editioN");  // same size, other bytes
  fs::remove("Games/Gravelon/lang/en.pak");
  host->ClearRequests();
  Job repair;
  repair.runExec = true;
  // runExec makes Setup.exe run again although it is present, which gives the second log line.
  ASSERT_EQ(Run(repair).downloader->error, DownloadErrorNone);
  EXPECT_EQ(Requests(), (std::multiset<std::string>{gamePrefix + "1/info.xml", gamePrefix + "1/data/a.txt",
                                                     gamePrefix + "1/lang/en.pak"}));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/a.txt"), "alpha, first edition");
  EXPECT_EQ(ReadAll("Games/Gravelon/lang/en.pak"), "english");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Setup.exe\t--install", "Setup.exe\t--install"}));
  EXPECT_EQ(InstalledVersion(), 1u);
}

TEST_F(JobTest, JobWithEverythingPresentFetchesOnlyTheList) {
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  // Without version.dat the job still compares by content, fetches only the list, and writes the
  // version file again.
  fs::remove("Games/Gravelon/version.dat");
  host->ClearRequests();
  Ran ran = Run(Job{});
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  EXPECT_EQ(Requests(), std::multiset<std::string>{gamePrefix + "1/info.xml"});
  EXPECT_EQ(ran.downloader->queuedBytes, 0u);
  EXPECT_EQ(ran.downloader->filesDone, installedFiles.size());
  EXPECT_EQ(InstalledVersion(), 1u);
}

TEST_F(JobTest, DamagedDownloadIsFetchedAgain) {
  const std::string path = gamePrefix + "1/data/b.bin";
  // Judging by the cases in these tests, a count of 1 damages the first serving only. The job then
  // counts one failure under the file's full URL and fetches again, so the path is requested twice
  // and completedBytes still reaches bytesTotal.
  host->CorruptFile(path, 1);
  Ran ran = Run(Job{});
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  EXPECT_EQ(Requests().count(path), 2u);
  EXPECT_EQ(ran.downloader->failures, 1u);
  EXPECT_EQ(ran.downloader->failuresByUrl[host->BaseUrl() + path], 1u);
  EXPECT_EQ(ReadAll("Games/Gravelon/data/b.bin"), Served(1, "data/b.bin"));
  EXPECT_EQ(ran.downloader->completedBytes, ran.downloader->bytesTotal);
}

TEST_F(JobTest, WorkersKeepTheirConnectionUntilAFileFails) {
  // The list takes one connection, and each worker one for up to five files (the host answers no more on one); a
  // connection per file would make seven.
  ConnectionRelay relay(host->Port());
  ASSERT_NE(relay.Port(), 0);
  Job job;
  job.base = "https://localhost:" + std::to_string(relay.Port()) + "/";
  ASSERT_EQ(Run(job).downloader->error, DownloadErrorNone);
  for (const std::string& rel : installedFiles) EXPECT_EQ(ReadAll("Games/Gravelon/" + rel), Served(1, rel)) << rel;
  // At least the list's connection and one worker's; at most one per worker plus the list.
  EXPECT_GE(relay.Connections(), 2);
  EXPECT_LE(relay.Connections(), 1 + DownloadWorkerCount);

  // A build of one file that arrives damaged once: the list, the damaged body, and the second try on a new
  // connection, whichever worker takes it.
  WriteAll(Build(6) / "one.bin", RandomBytes(5000, 6));
  std::string error;
  ASSERT_TRUE(host->Load(content.string(), &error)) << error;
  host->CorruptFile(gamePrefix + "6/one.bin", 1);
  ConnectionRelay second(host->Port());
  ASSERT_NE(second.Port(), 0);
  job.base = "https://localhost:" + std::to_string(second.Port()) + "/";
  job.version = 6;
  Ran ran = Run(job);
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  EXPECT_EQ(ran.downloader->failures, 1u);
  EXPECT_EQ(ReadAll("Games/Gravelon/one.bin"), Served(6, "one.bin"));
  // Three connections: the list, the damaged body, and the retry, which comes on a new connection
  // after the failure.
  EXPECT_EQ(second.Connections(), 3);
}

TEST_F(JobTest, FileThatNeverArrivesWholeFailsTheJob) {
  const std::string path = gamePrefix + "1/data/b.bin";
  // -1 damages every serving, so the file fails every try: three failures and three requests, and
  // the job ends with DownloadErrorFile.
  host->CorruptFile(path, -1);
  Ran ran = Run(Job{});
  const Downloader& d = *ran.downloader;
  EXPECT_EQ(d.error, DownloadErrorFile);
  EXPECT_EQ(d.finished.load(), 1);
  EXPECT_EQ(d.failures, 3u);
  EXPECT_EQ(Requests().count(path), 3u);
  EXPECT_TRUE(d.fileQueue.empty());
  // Nothing moved, nothing run, no version; no damaged body lies in the staging folder.
  EXPECT_FALSE(fs::exists("Games/Gravelon/Gravelon.exe"));
  EXPECT_FALSE(fs::exists("Games/Gravelon/info.xml"));
  EXPECT_FALSE(fs::exists("Games/Gravelon/version.dat"));
  EXPECT_TRUE(LogLines().empty());
  // The damaged body is gone, while a.txt, fetched and verified, stays in staging for the next
  // try.
  EXPECT_FALSE(fs::exists("Downloads/Games/Gravelon/1/data/b.bin"));
  EXPECT_EQ(ReadAll("Downloads/Games/Gravelon/1/data/a.txt"), Served(1, "data/a.txt"));
  EXPECT_EQ(d.completedBytes, d.bytesTotal - Served(1, "data/b.bin").size());
  // Every worker slot's in-flight byte count is back at zero after the failure.
  for (std::uint64_t bytes : d.slotBytes) EXPECT_EQ(bytes, 0u);

  // The next try finds the verified files in the staging folder and fetches only the missing one.
  host->CorruptFile(path, 0);
  host->ClearRequests();
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  EXPECT_EQ(Requests(), (std::multiset<std::string>{gamePrefix + "1/info.xml", path}));
  EXPECT_EQ(ReadAll("Games/Gravelon/data/b.bin"), Served(1, "data/b.bin"));
}

TEST_F(JobTest, ThreeFilesFailingOnceEachFailTheJob) {
  // Three files failing once each also fail the job, so the three-failure limit counts across the
  // whole job, not per file.
  for (const char* rel : {"data/a.txt", "readme.txt", "lang/en.pak"}) host->CorruptFile(gamePrefix + "1/" + rel, 1);
  Ran ran = Run(Job{});
  EXPECT_EQ(ran.downloader->error, DownloadErrorFile);
  EXPECT_EQ(ran.downloader->failures, 3u);
  EXPECT_FALSE(fs::exists("Games/Gravelon/version.dat"));
}

// How the host keeps a transfer unfinished until it goes away: holding the files, or pacing them so slowly that
// none of the programs can arrive whole.
struct MidTransferCase {
  const char* name;
  bool hold;
  std::uint64_t pace;
};

class ServerGoingAwayTest : public JobTest, public ::testing::WithParamInterface<MidTransferCase> {};

TEST_P(ServerGoingAwayTest, MidTransferFailsTheJob) {
  host->HoldFiles(GetParam().hold);
  host->SetPace(GetParam().pace);
  Ran ran;
  // The job runs on its own thread because Run blocks until the callback, and the host must be
  // stopped meanwhile.
  std::thread job([&] { ran = Run(Job{}); });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  auto fileRequested = [&] {
    for (const std::string& request : host->Requests())
      if (request != gamePrefix + "1/info.xml") return true;
    return false;
  };
  while (!fileRequested() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(fileRequested());
  host->Stop();
  job.join();
  ASSERT_TRUE(ran.downloader);
  EXPECT_EQ(ran.downloader->error, DownloadErrorFile);
  // Unlike a job that fails on its list, this one reaches finished = 1.
  EXPECT_EQ(ran.downloader->finished.load(), 1);
  EXPECT_FALSE(fs::exists("Games/Gravelon/Gravelon.exe"));
  EXPECT_FALSE(fs::exists("Games/Gravelon/version.dat"));
}

// The lambda names each instance after its case, so the two runs are told apart as Held and Paced.
INSTANTIATE_TEST_SUITE_P(Table, ServerGoingAwayTest,
                         ::testing::Values(MidTransferCase{"Held", true, 0}, MidTransferCase{"Paced", false, 1024}),
                         [](const ::testing::TestParamInfo<MidTransferCase>& info) { return info.param.name; });

TEST_F(JobTest, PacedHostDeliversEveryFileWhole) {
  // 32u << 20 is 33,554,432, far above the 1024 of the Paced case; at this pace every file arrives
  // whole.
  host->SetPace(32u << 20);
  ASSERT_EQ(WriteVersionFile("Games/Gravelon/newversion.dat", 1), 0u);
  Ran ran = Run(Job{});
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  for (const std::string& rel : installedFiles) EXPECT_EQ(ReadAll("Games/Gravelon/" + rel), Served(1, rel)) << rel;
  EXPECT_EQ(InstalledVersion(), 1u);
}

// A port that the host serves is not shared with a second host (as SO_REUSEPORT would): that one fails to start,
// so that the services can fall back to a free port.
TEST_F(JobTest, APortInUseIsNotShared) {
  services::DownloadHost second(certificates.server, certificates.signer);
  std::string error;
  // Taking the first host's port must fail, and say why in error.
  EXPECT_FALSE(second.Start("127.0.0.1", host->Port(), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(JobTest, ServerGoneBeforeTheListEndsTheJobInTheInfoStage) {
  host->Stop();
  // An earlier list in the staging folder must not stand in for the missing one.
  WriteAll("Downloads/Games/Gravelon/1/info.xml", "<files/>");
  Ran ran = Run(Job{});
  EXPECT_EQ(ran.downloader->error, DownloadErrorList);
  EXPECT_EQ(ran.downloader->finished.load(), 0);
  EXPECT_EQ(ran.downloader->activeWorkers, DownloadWorkerCount);  // no worker ever started
  EXPECT_FALSE(fs::exists("Games/Gravelon/version.dat"));
}

TEST_F(JobTest, ListThatIsNoListFailsTheJob) {
  // Malformed, or well-formed without "files" (a maintenance page): the job fails at once and nothing installed
  // changes.
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  // Version 3 is malformed XML; version 4 is well-formed but has no files element.
  WriteAll(Build(3) / "info.xml", "<files><file name=\"x\"></files>");
  WriteAll(Build(4) / "info.xml", "<html><body>Down for maintenance</body></html>");
  std::string error;
  ASSERT_TRUE(host->Load(content.string(), &error)) << error;
  Job broken;
  broken.version = 3;
  EXPECT_EQ(Run(broken).downloader->error, DownloadErrorList);
  Job page;
  page.version = 4;
  EXPECT_EQ(Run(page).downloader->error, DownloadErrorList);
  // The installed files, the version and the list all stay those of version 1.
  for (const std::string& rel : installedFiles) EXPECT_TRUE(fs::exists("Games/Gravelon/" + rel)) << rel;
  EXPECT_EQ(InstalledVersion(), 1u);
  EXPECT_EQ(ReadAll("Games/Gravelon/info.xml"), Served(1, "info.xml"));
}

TEST_F(JobTest, HostileListTouchesNothingOutsideTheJob) {
  WriteAll(folder / "outside.txt", "keep");
  WriteAll(Build(5) / "ok.txt", "fine");
  // Of the four entries, only ok.txt passes the name rule. The other three, the whole ".." folder
  // included, are skipped. So one file is counted and two requests are made: the list and ok.txt.
  WriteAll(Build(5) / "info.xml",
            "<files><file name=\"../../../../outside.txt\" size=\"4\" hash=\"x\"/><file name=\"/tmp/x\" size=\"1\"/>"
            "<folder name=\"..\"><file name=\"up.txt\" size=\"1\"/></folder><file name=\"ok.txt\"/></files>");
  std::string error;
  ASSERT_TRUE(host->Load(content.string(), &error)) << error;
  Job hostile;
  hostile.version = 5;
  Ran ran = Run(hostile);
  EXPECT_EQ(ran.downloader->error, DownloadErrorNone);
  EXPECT_EQ(ran.downloader->filesTotal, 1u);
  EXPECT_EQ(ReadAll("Games/Gravelon/ok.txt"), "fine");
  EXPECT_EQ(ReadAll(folder / "outside.txt"), "keep");
  EXPECT_EQ(Requests().count(gamePrefix + "5/ok.txt"), 1u);
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(JobTest, UntrustedProgramStopsTheJobBeforeAnythingRunsOrMoves) {
  // This signer chains to a CA that TrustOnly did not add, so the served programs fail their
  // signature check.
  const services::Identity otherCA = services::MakeCA("Not trusted", 1);
  const services::Identity otherSigner =
      services::IssueCertificate(otherCA, "Other signer", "", services::CertificatePurpose::CodeSigning, 1);
  services::DownloadHost untrusted(certificates.server, otherSigner);
  std::string error;
  ASSERT_TRUE(untrusted.Load(content.string(), &error)) << error;
  ASSERT_TRUE(untrusted.Start("127.0.0.1", 0, &error)) << error;
  Ran ran = Run(Job{}, &untrusted);
  EXPECT_EQ(ran.downloader->error, DownloadErrorSignature);
  // The result is CERT_E_UNTRUSTEDROOT. The second check fixes its stored 64-bit form as the
  // sign-extended value.
  EXPECT_EQ(ran.downloader->signatureResult, static_cast<std::int64_t>(CERT_E_UNTRUSTEDROOT));
  EXPECT_EQ(ran.downloader->signatureResult, static_cast<std::int64_t>(0xFFFFFFFF800B0109ull));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_FALSE(fs::exists("Games/Gravelon/Gravelon.exe"));
  // The checked program stays staged: the check comes before anything is run or moved.
  EXPECT_TRUE(fs::exists("Downloads/Games/Gravelon/1/Gravelon.exe"));
  EXPECT_FALSE(fs::exists("Games/Gravelon/version.dat"));
}

TEST_F(JobTest, FailedMoveKeepsTheOldVersionAndList) {
  ASSERT_EQ(Run(Job{}).downloader->error, DownloadErrorNone);
  const std::string oldList = ReadAll("Games/Gravelon/info.xml");
  WriteVersion2();
  // The game runs and holds one file: it cannot be replaced.
  platform::testing::SetMoveFileFailure([](const std::string&, const std::string& to) {
    return to.size() >= 25 && to.compare(to.size() - 25, 25, "Games/Gravelon/data/a.txt") == 0;
  });
  Job update;
  update.version = 2;
  Ran ran = Run(update);
  EXPECT_EQ(ran.downloader->error, DownloadErrorMove);
  EXPECT_EQ(InstalledVersion(), 1u);
  // The version and the list stay at 1. Yet c.txt was moved anyway, so moves that succeeded are
  // not undone.
  EXPECT_EQ(ReadAll("Games/Gravelon/info.xml"), oldList);
  EXPECT_EQ(ReadAll("Games/Gravelon/data/c.txt"), "new in two");

  platform::testing::SetMoveFileFailure(nullptr);
  // With the hook cleared, the same update completes.
  ASSERT_EQ(Run(update).downloader->error, DownloadErrorNone);
  EXPECT_EQ(ReadAll("Games/Gravelon/data/a.txt"), "alpha, second edition");
  EXPECT_EQ(InstalledVersion(), 2u);
}

TEST_F(JobTest, LauncherJobStagesWhatDiffersAndMovesNothing) {
  const fs::path build = content / "launcher" / "786468";
  WriteAll(build / "Quillop.exe", standIn);
  WriteAll(build / "Launcher.exe", standIn + "new launcher");
  WriteAll(build / "lang" / "en" / "strings.xml", "<strings/>");
  std::string error;
  ASSERT_TRUE(host->Load(content.string(), &error)) << error;
  // The working folder's strings.xml matches the build's, so it counts as present. Its
  // Launcher.exe differs, so it is staged.
  WriteAll("lang/en/strings.xml", "<strings/>");
  WriteAll("Launcher.exe", "running launcher");

  Job launcher;
  launcher.mode = DownloadLauncher;
  launcher.tree = "launcher/";
  launcher.folder = "Launcher/";
  launcher.gameName = "";
  launcher.version = 786468;
  launcher.selectors = {};
  Ran ran = Run(launcher);
  ASSERT_EQ(ran.downloader->error, DownloadErrorNone);
  const std::string staging = "Downloads/Launcher/786468/";
  EXPECT_EQ(ReadAll(staging + "Quillop.exe"), host->ServedFile("launcher/786468/Quillop.exe"));
  EXPECT_EQ(ReadAll(staging + "Launcher.exe"), host->ServedFile("launcher/786468/Launcher.exe"));
  // Nothing moves in a launcher job. The differing files stay staged, the list is not kept there,
  // and the working folder keeps the running launcher, with no version or list file.
  EXPECT_FALSE(fs::exists(staging + "info.xml"));
  EXPECT_FALSE(fs::exists(staging + "lang/en/strings.xml"));
  EXPECT_EQ(ReadAll("Launcher.exe"), "running launcher");
  EXPECT_FALSE(fs::exists("Quillop.exe"));
  EXPECT_FALSE(fs::exists("version.dat"));
  EXPECT_FALSE(fs::exists("info.xml"));
  // filesDone counts both staged programs plus the matching strings.xml.
  EXPECT_EQ(ran.downloader->filesDone, 3u);
}

TEST_F(JobTest, TwoJobsAtOnceKeepToTheirOwnFolders) {
  fs::create_directories("Games/Gravelon (public test)");
  Job second;
  second.folder = "Games/Gravelon (public test)/";
  second.gameName = "Gravelon (public test)";
  Ran first;
  // The first job runs on another thread while the second runs here. Both take version 1 from the
  // same host into different game folders.
  std::thread other([&] { first = Run(Job{}); });
  Ran ran = Run(second);
  other.join();
  EXPECT_EQ(first.downloader->error, DownloadErrorNone);
  EXPECT_EQ(ran.downloader->error, DownloadErrorNone);
  for (const std::string& rel : installedFiles) {
    EXPECT_EQ(ReadAll("Games/Gravelon/" + rel), Served(1, rel)) << rel;
    EXPECT_EQ(ReadAll("Games/Gravelon (public test)/" + rel), Served(1, rel)) << rel;
  }
}

class ParallelTrustTest : public ScratchFolder {};

TEST_F(ParallelTrustTest, ChecksFromManyThreadsGiveTheSameAnswers) {
  TestCertificates certificates;
  TrustOnly(Program(), certificates.CaPem());
  const std::string content = RandomBytes(100000, 3);
  const std::string good = services::SignProgram(content, certificates.signer.certificate.get(),
                                                 certificates.signer.key.get());
  std::string tampered = good;
  // Flips one bit of byte 5 of the signed file.
  tampered[5] = static_cast<char>(tampered[5] ^ 1);
  WriteAll("good.exe", good);
  WriteAll("tampered.exe", tampered);
  WriteAll("plain.exe", content);
  // Eight threads of ten rounds with three checks each make 240 verifications. Every answer that
  // differs from the expected result counts in wrong.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (VerifyFileSignature("good.exe") != 0) ++wrong;
        if (VerifyFileSignature("tampered.exe") != TRUST_E_BAD_DIGEST) ++wrong;
        if (VerifyFileSignature("plain.exe") != TRUST_E_NOSIGNATURE) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
