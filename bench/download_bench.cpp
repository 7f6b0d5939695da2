// Throughput of the download engine against what a user would script instead, over loopback HTTPS from the
// services' download host:
//   install 4,000 x 16 KiB and 4 x 128 MiB: a whole game job (list, comparison, workers, finishing stage) against
//     `curl --parallel --parallel-max 4 -H 'Connection: close'` with the services' CA plus one `sha512sum` pass
//     over the fetched files;
//   "nothing changed" check: the same job again over the installed 4,000 x 16 KiB (every file hashed, only the list
//     fetched) against `sha512sum` over those files.
// Each measure runs 3 rounds, ours and the reference alternately, and prints the median times and their ratio
// (ours / reference; below 1 is faster). Arguments choose measures: small, big, check (default: all three).
// Needs curl and sha512sum on the PATH. Build without sanitizers (the bench preset).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "platform/system.h"
#include "services/common/pki.h"
#include "services/download/download_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 3;

struct Tree {
  const char* measure;  // argument that selects it
  const char* label;
  const char* name;     // games/<name>/1/ on the host, Games/<name>/ installed
  int files;
  std::size_t size;
};
constexpr Tree smallTree{"small", "install 4,000 x 16 KiB", "small", 4000, 16 << 10};
constexpr Tree bigTree{"big", "install 4 x 128 MiB", "big", 4, std::size_t{128} << 20};

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

// Distinct pseudo-random bytes per file (splitmix64): nothing compresses, no two files are alike.
void WriteRandomFile(const fs::path& path, std::size_t size, std::uint64_t seed) {
  std::vector<std::uint64_t> words((size + 7) / 8);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull;
  for (std::uint64_t& word : words) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    word = z ^ (z >> 31);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

std::string FileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "d%02d/f%04d.bin", index % 40, index);
  return name;
}

// Runs a program (looked up on the PATH) with its output sent to /dev/null; true when it exits with 0.
bool RunQuiet(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
};

void JobEnded(Downloader*, const std::string&, const std::string&, void* user) {
  auto* outcome = static_cast<Outcome*>(user);
  std::lock_guard<std::mutex> lock(outcome->mutex);
  outcome->ended = true;
  outcome->done.notify_all();
}

class Bench {
 public:
  Bench() {
    root = fs::temp_directory_path() / ("vornak-download-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "program");
    fs::current_path(root / "program");
  }
  ~Bench() {
    host.reset();
    fs::current_path("/");
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  bool Setup(const std::vector<const Tree*>& trees) {
    const services::Identity ca = services::MakeCA("Download bench CA", 1);
    const services::Identity server = services::IssueCertificate(ca, "localhost", "DNS:localhost,IP:127.0.0.1",
                                                                 services::CertificatePurpose::Server, 1);
    const services::Identity signer =
        services::IssueCertificate(ca, "Download bench signer", "", services::CertificatePurpose::CodeSigning, 1);
    const std::string pem = services::CertificatePem(ca.certificate.get());
    caFile = (root / "ca.pem").string();
    std::ofstream(caFile) << pem;
    std::ofstream("ca-bundle.crt") << pem;
    const std::u16string caPath = fs::path(caFile).u16string();
    SetEnvironmentVariableW(u"SSL_CERT_FILE", caPath.c_str());

    for (const Tree* tree : trees) {
      const fs::path build = root / "content" / "games" / tree->name / "1";
      for (int i = 0; i < tree->files; ++i) {
        const fs::path path = build / FileName(i);
        fs::create_directories(path.parent_path());
        WriteRandomFile(path, tree->size, static_cast<std::uint64_t>(i + 1) * 7919 + tree->size);
      }
    }
    host = std::make_unique<services::DownloadHost>(server, signer);
    std::string error;
    if (!host->Load((root / "content").string(), &error) || !host->Start("127.0.0.1", 0, &error)) {
      std::cerr << error << "\n";
      return false;
    }
    return true;
  }

  std::string Installed(const Tree& tree) const { return std::string("Games/") + tree.name + "/"; }

  void Clear(const Tree& tree) {
    std::error_code ignored;
    fs::remove_all(Installed(tree), ignored);
    fs::remove_all("Downloads", ignored);
    fs::remove_all(root / "curl", ignored);
  }

  // A whole job for the tree into Games/<name>/; seconds, or -1 when it failed.
  double Ours(const Tree& tree) {
    fs::create_directories(Installed(tree));
    host->ClearRequests();
    Outcome outcome;
    SharedPointer<Downloader> job(new Downloader(DownloadGame, host->BaseUrl() + "games/" + tree.name + "/",
                                                 Installed(tree), &JobEnded, &outcome, 1, tree.name, {}, false));
    const Clock::time_point start = Clock::now();
    if (!Downloader::Start(job)) return -1;
    std::unique_lock<std::mutex> lock(outcome.mutex);
    outcome.done.wait(lock, [&] { return outcome.ended; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return job->error == DownloadErrorNone ? seconds : -1;
  }

  std::vector<std::string> InstalledFiles(const Tree& tree, const fs::path& base) const {
    std::vector<std::string> files;
    for (int i = 0; i < tree.files; ++i) files.push_back((base / FileName(i)).string());
    return files;
  }

  // curl fetching every file over at most 4 connections, one per file, then one sha512sum pass over them.
  double Reference(const Tree& tree) {
    const fs::path out = root / "curl";
    const fs::path config = root / "curl.config";
    {
      std::ofstream list(config);
      for (int i = 0; i < tree.files; ++i) {
        list << "url = \"" << host->BaseUrl() << "games/" << tree.name << "/1/" << FileName(i) << "\"\n";
        list << "output = \"" << (out / FileName(i)).string() << "\"\n";
      }
    }
    const Clock::time_point start = Clock::now();
    const bool fetched = RunQuiet({"curl", "--parallel", "--parallel-max", "4", "-H", "Connection: close",
                                   "--cacert", caFile, "--create-dirs", "--fail", "--no-progress-meter",
                                   "-K", config.string()});
    std::vector<std::string> command = {"sha512sum"};
    for (std::string& file : InstalledFiles(tree, out)) command.push_back(std::move(file));
    const bool hashed = RunQuiet(command);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return fetched && hashed ? seconds : -1;
  }

  double Sha512sumInstalled(const Tree& tree) {
    std::vector<std::string> command = {"sha512sum"};
    for (std::string& file : InstalledFiles(tree, Installed(tree))) command.push_back(std::move(file));
    const Clock::time_point start = Clock::now();
    const bool hashed = RunQuiet(command);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return hashed ? seconds : -1;
  }

  fs::path root;
  std::string caFile;
  std::unique_ptr<services::DownloadHost> host;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints one measure; false when a run failed.
bool Report(const char* label, const char* reference, const std::vector<double>& ours,
            const std::vector<double>& theirs) {
  for (double value : ours)
    if (value < 0) return std::printf("%s: our run failed\n", label), false;
  for (double value : theirs)
    if (value < 0) return std::printf("%s: the reference run failed\n", label), false;
  std::printf("%-24s ours %7.3f s   %s %7.3f s   ratio %.2f   (rounds:", label, Median(ours), reference,
              Median(theirs), Median(ours) / Median(theirs));
  for (std::size_t i = 0; i < ours.size(); ++i) std::printf(" %.2f", ours[i] / theirs[i]);
  std::printf(")\n");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> chosen;
  for (int i = 1; i < argc; ++i) chosen.insert(argv[i]);
  if (chosen.empty()) chosen = {"small", "big", "check"};
  const bool wantSmall = chosen.count("small") != 0 || chosen.count("check") != 0;
  const bool wantBig = chosen.count("big") != 0;

  std::printf("machine: %s, %u hardware threads\n", CpuModel().c_str(), std::thread::hardware_concurrency());
  std::printf("loopback HTTPS from the services' download host, %d rounds, median times, ratio ours / reference\n",
              rounds);
  std::fflush(stdout);
  Bench bench;
  std::vector<const Tree*> trees;
  if (wantSmall) trees.push_back(&smallTree);
  if (wantBig) trees.push_back(&bigTree);
  if (!bench.Setup(trees)) return 1;

  bool ok = true;
  for (const Tree* tree : {&smallTree, &bigTree}) {
    if (chosen.count(tree->measure) == 0) continue;
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
      bench.Clear(*tree);
      ours.push_back(bench.Ours(*tree));
      theirs.push_back(bench.Reference(*tree));
    }
    bench.Clear(*tree);
    ok = Report(tree->label, "curl+sha512sum", ours, theirs) && ok;
  }
  if (chosen.count("check") != 0) {
    std::vector<double> ours, theirs;
    bench.Clear(smallTree);
    if (bench.Ours(smallTree) < 0) ok = false;
    for (int round = 0; round < rounds && ok; ++round) {
      ours.push_back(bench.Ours(smallTree));
      theirs.push_back(bench.Sha512sumInstalled(smallTree));
    }
    ok = ok && Report("check 4,000 x 16 KiB", "sha512sum     ", ours, theirs) && ok;
  }
  return ok ? 0 : 1;
}
