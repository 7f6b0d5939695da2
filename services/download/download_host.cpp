/*
 * Serves builds over HTTPS from a content folder. Load walks the folder (LoadTree, then LoadBuild
 * and FillTemplate for each numbered build) into a fresh Catalog, signing programs through Signed,
 * and swaps it into State under the mutex. Serve answers every GET on the server's threads from a
 * shared_ptr snapshot of the catalog, so a reload mid-request leaves that request's answer intact.
 * The test controls (mirror, version overrides, corruptions, hold, pace) share State's one mutex,
 * and its condition variable wakes held or paced answers when HoldFiles or Stop changes them. Load
 * may run before or after Start; until it does, every file path answers 404.
 */
#include "services/download/download_host.h"

#include <httplib.h>
#include <openssl/sha.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/http_listen.h"
#include "services/common/crypto.h"
#include "services/common/http_host.h"
#include "services/common/signing.h"

namespace services {
namespace {

namespace fs = std::filesystem;
using Body = std::shared_ptr<const std::string>;

// FileListHash folds the bytes into an accumulator of this many bytes, one chunk at a time.
constexpr std::size_t hashBlock = 65536;
// The most one NextSlice call grants, so the pace is booked in pieces of at most 64 KiB.
constexpr std::size_t paceSlice = 65536;

// Shares the certificate and key by taking an extra reference on each before reset adopts it, so
// both identities release their own reference; a failed up_ref leaves that member of the copy
// empty.
Identity CopyIdentity(const Identity& identity) {
  Identity copy;
  if (identity.certificate && X509_up_ref(identity.certificate.get()) == 1)
    copy.certificate.reset(identity.certificate.get());
  if (identity.key && EVP_PKEY_up_ref(identity.key.get()) == 1) copy.key.reset(identity.key.get());
  return copy;
}

// In one read: the demo's builds hold files of tens of MiB, which a character-wise copy takes seconds over.
bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream whole;
  whole << in.rdbuf();
  // A read error sets badbit on the file stream, not on the string stream, so that is the one
  // checked.
  if (in.bad()) return false;
  *bytes = std::move(whole).str();
  return true;
}

// A decimal version folder name (no sign, fits 32 bits).
bool ParseVersion(const std::string& text, std::uint32_t* version) {
  // At most 10 digits keeps the uint64 from overflowing; "4294967296" passes the length check but
  // fails the range check below. "007" and "7" both parse to 7.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return false;
  *version = static_cast<std::uint32_t>(value);
  return true;
}

// Names shorter than ".exe" are never programs.
bool IsProgram(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".exe";
}

// Big-endian: 258 gives the bytes 00 00 01 02.
std::string VersionBytes(std::uint32_t version) {
  return std::string{static_cast<char>(version >> 24), static_cast<char>(version >> 16),
                     static_cast<char>(version >> 8), static_cast<char>(version)};
}

// The served form of every list made or filled here: two-space indentation, UTF-8.
std::string DocumentText(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// Everything a Load makes; replaced whole, so that a request sees one load or the other.
struct Catalog {
  std::map<std::string, Body> files;  // build files and lists, by served path
  std::set<std::string> lists;        // the served paths that are lists
  std::map<std::string, std::uint32_t> highest;        // tree ("games/gravelon/") -> highest version
  std::map<std::string, std::uint32_t> listedVersions;  // version file path -> number, from versions.txt
};

}  // namespace

std::string FileListHash(const std::string& bytes) {
  // Empty input leaves sum all zero, so its hash is the SHA-512 of 65536 zero bytes.
  std::vector<std::uint8_t> chunk(hashBlock, 0), sum(hashBlock, 0);
  for (std::size_t offset = 0; offset < bytes.size(); offset += hashBlock) {
    const std::size_t length = std::min(hashBlock, bytes.size() - offset);
    // Only `length` bytes are overwritten: for 70000 bytes the second chunk copies 4464 bytes, and
    // the remaining 61072 bytes of chunk still hold the first chunk's tail, which is added again.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, length, chunk.begin());
    for (std::size_t i = 0; i < hashBlock; ++i) sum[i] = static_cast<std::uint8_t>(sum[i] + chunk[i]);
  }
  std::uint8_t digest[SHA512_DIGEST_LENGTH];
  SHA512(sum.data(), sum.size(), digest);
  return ToHex(digest, sizeof digest);
}

// Shared by the public methods and the server's handler threads; the fields from mutex down are
// read and written only under it.
struct DownloadHost::State {
  Identity server;
  Identity codeSigning;
  std::unique_ptr<HttpsServer> http;
  std::thread thread;

  mutable std::mutex mutex;  // everything below
  std::condition_variable changed;
  std::shared_ptr<const Catalog> catalog = std::make_shared<Catalog>();
  std::map<std::string, std::string> signatures;  // SHA-512 of a program -> its signed form, kept across loads
  // Checked before versions.txt and the tree's highest version; survives Load.
  std::map<std::string, std::uint32_t> versionOverrides;
  std::string mirror;
  // Served path to the answers still to corrupt; a negative count is never decremented, so it
  // corrupts every answer, and 0 turns corruption off.
  std::map<std::string, int> corruptions;
  bool hold = false;
  bool stopping = false;
  std::uint64_t pace = 0;                         // bytes per second; 0: unpaced
  std::chrono::steady_clock::time_point paceNext;  // when the paced host may send its next slice
  std::vector<std::string> requests;

  // The signed form of a program: the same bytes for the same program, so that a reload changes no hash.
  std::string Signed(const std::string& program) {
    // The lock is dropped while signing so requests keep being served; if two callers sign the
    // same program at once, emplace keeps the first result and both return those same bytes.
    const std::string key = ToHex(Sha512(program));
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto found = signatures.find(key);
      if (found != signatures.end()) return found->second;
    }
    std::string result = SignProgram(program, codeSigning.certificate.get(), codeSigning.key.get());
    std::lock_guard<std::mutex> lock(mutex);
    return signatures.emplace(key, std::move(result)).first->second;
  }

  // Waits for the pace's turn to send part of `length` bytes and answers how many to send now: all of them when
  // unpaced, 0 when the host stops. Each slice books its share of the rate, whichever connection sends it.
  std::size_t NextSlice(std::size_t length) {
    std::unique_lock<std::mutex> lock(mutex);
    // An unpaced answer goes out in whatever pieces the server asks for.
    if (pace == 0) return length;
    const std::size_t slice = std::min(length, paceSlice);
    const auto now = std::chrono::steady_clock::now();
    const auto start = std::max(now, paceNext);
    // paceNext moves on before waiting, so concurrent connections queue behind one another: at
    // 1,000,000 bytes per second a full slice books 65,536,000 ns, about 66 ms.
    paceNext = start + std::chrono::nanoseconds(slice * 1000000000ull / pace);
    // Returns early only when Stop sets stopping.
    changed.wait_until(lock, start, [this] { return stopping; });
    return stopping ? 0 : slice;
  }

  // One build: its files, and its list (the template filled in, or one made from the files).
  void LoadBuild(const fs::path& source, const std::string& prefix, Catalog& catalog) {
    std::map<std::string, std::string> built;  // path inside the build -> served bytes
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    // Sorted so reads and signing happen in path order.
    std::sort(paths.begin(), paths.end());
    std::string templateText;
    bool hasTemplate = false;
    for (const fs::path& path : paths) {
      const std::string rel = path.lexically_relative(source).generic_string();
      std::string bytes;
      if (!ReadWhole(path, &bytes)) throw std::runtime_error("cannot read " + path.string());
      // Only an info.xml at the build's root is the template; it is not served as a file, while
      // one in a subfolder is an ordinary file.
      if (rel == "info.xml") {
        templateText = std::move(bytes);
        hasTemplate = true;
        continue;
      }
      // Programs are replaced by their signed form before any list is made, so sizes and hashes
      // describe the bytes actually served.
      built[rel] = IsProgram(rel) ? Signed(bytes) : std::move(bytes);
    }

    pugi::xml_document list;
    std::string listText;
    if (hasTemplate) {
      // A list that is no XML is served as it stands: the launcher must cope with one.
      if (list.load_buffer(templateText.data(), templateText.size())) {
        FillTemplate(list.child("files"), "", built);
        listText = DocumentText(list);
      } else {
        listText = templateText;
      }
    } else {
      pugi::xml_node files = list.append_child("files");
      for (const auto& [rel, bytes] : built) {
        pugi::xml_node parent = files;
        std::size_t start = 0;
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
          const std::string name = rel.substr(start, slash - start);
          pugi::xml_node folder = parent.find_child_by_attribute("folder", "name", name.c_str());
          if (!folder) {
            folder = parent.append_child("folder");
            folder.append_attribute("name") = name.c_str();
          }
          parent = folder;
          start = slash + 1;
        }
        pugi::xml_node file = parent.append_child("file");
        file.append_attribute("name") = rel.substr(start).c_str();
        file.append_attribute("size") = static_cast<unsigned long long>(bytes.size());
        file.append_attribute("hash") = FileListHash(bytes).c_str();
      }
      listText = DocumentText(list);
    }
    // The prefix turns build paths into served ones, e.g. "games/gravelon/1/data/readme.txt".
    for (auto& [rel, bytes] : built) catalog.files[prefix + rel] = std::make_shared<const std::string>(std::move(bytes));
    catalog.files[prefix + "info.xml"] = std::make_shared<const std::string>(std::move(listText));
    // Recorded so Serve answers this path without hold or pace.
    catalog.lists.insert(prefix + "info.xml");
  }

  // A folder's path comes from its first attribute, whatever that attribute is named; any other
  // element is a file entry matched by its name attribute under rel.
  static void FillTemplate(pugi::xml_node node, const std::string& rel, const std::map<std::string, std::string>& built) {
    if (!node) return;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (std::string(child.name()) == "folder") {
        FillTemplate(child, rel + child.first_attribute().value() + "/", built);
        continue;
      }
      auto found = built.find(rel + child.attribute("name").value());
      if (found == built.end()) continue;
      if (!child.attribute("size"))
        child.append_attribute("size") = static_cast<unsigned long long>(found->second.size());
      if (!child.attribute("hash")) child.append_attribute("hash") = FileListHash(found->second).c_str();
    }
  }

  // A folder is a product tree when at least one child folder parses as a version; the other child
  // folders are searched in turn, but numbered ones are loaded only as builds. Directory errors
  // throw, and Load keeps the old catalog.
  void LoadTree(const fs::path& content, const fs::path& folder, Catalog& catalog) {
    std::map<std::uint32_t, fs::path> versions;
    std::vector<fs::path> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_directory()) continue;
      std::uint32_t version = 0;
      if (ParseVersion(entry.path().filename().string(), &version))
        versions[version] = entry.path();
      else
        others.push_back(entry.path());
    }
    std::string tree = folder.lexically_relative(content).generic_string();
    // The content folder itself is the tree "", so its version files are served at the root.
    tree = tree == "." ? std::string() : tree + "/";
    if (!versions.empty()) {
      // versions is ordered by number, so rbegin holds the highest.
      catalog.highest[tree] = versions.rbegin()->first;
      for (const auto& [version, path] : versions) LoadBuild(path, tree + std::to_string(version) + "/", catalog);
      std::ifstream listed(folder / "versions.txt");
      std::string name, number;
      std::uint32_t value = 0;
      // Reads whitespace-separated pairs; a pair whose number does not parse is skipped, and a
      // missing file reads nothing. "version_dev.dat 3" under games/gravelon gives
      // "games/gravelon/version_dev.dat" -> 3.
      while (listed >> name >> number) {
        if (ParseVersion(number, &value)) catalog.listedVersions[tree + name] = value;
      }
    }
    for (const fs::path& other : others) LoadTree(content, other, catalog);
  }

  // The number a version file path names, if it is one.
  bool VersionOf(const std::string& path, const Catalog& catalog, std::uint32_t* version) const {
    // Called by Serve with the mutex held, which versionOverrides needs.
    if (auto found = versionOverrides.find(path); found != versionOverrides.end()) {
      *version = found->second;
      return true;
    }
    if (auto found = catalog.listedVersions.find(path); found != catalog.listedVersions.end()) {
      *version = found->second;
      return true;
    }
    const std::size_t slash = path.rfind('/');
    const std::string tree = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(tree.size());
    auto highest = catalog.highest.find(tree);
    // "version" plus ".dat" make 11 characters, so "version.dat" is the shortest name that
    // matches.
    if (highest == catalog.highest.end() || name.rfind("version", 0) != 0 || name.size() < 11 ||
        name.compare(name.size() - 4, 4, ".dat") != 0)
      return false;
    *version = highest->second;
    return true;
  }

  void Serve(const httplib::Request& request, httplib::Response& response, std::uint16_t port) {
    // Paths are kept and matched without the leading '/'.
    const std::string path = request.path.empty() ? std::string() : request.path.substr(1);
    std::unique_lock<std::mutex> lock(mutex);
    // Every request is logged, 404s included, before it is answered.
    requests.push_back(path);
    // The snapshot keeps this catalog alive even if Load swaps in another.
    const std::shared_ptr<const Catalog> current = catalog;
    if (path == "mirror") {
      // The default uses the bound port that Start passes in.
      const std::string base = mirror.empty() ? "https://localhost:" + std::to_string(port) + "/" : mirror;
      pugi::xml_document document;
      document.append_child("mirrors").append_child("mirror").text() = base.c_str();
      response.set_content(DocumentText(document), "application/xml");
      return;
    }
    std::uint32_t version = 0;
    if (VersionOf(path, *current, &version)) {
      response.set_content(VersionBytes(version), "application/octet-stream");
      return;
    }
    auto found = current->files.find(path);
    if (found == current->files.end()) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    Body body = found->second;
    // The last byte has all its bits flipped; an empty body gets one byte instead, so its size
    // changes too.
    if (auto corrupt = corruptions.find(path); corrupt != corruptions.end() && corrupt->second != 0) {
      if (corrupt->second > 0) corrupt->second -= 1;
      std::string altered = *body;
      if (altered.empty())
        altered.push_back('\x5A');
      else
        altered.back() = static_cast<char>(altered.back() ^ 0xFF);
      body = std::make_shared<const std::string>(std::move(altered));
    }
    // Lists bypass hold and pace.
    const bool isList = current->lists.count(path) != 0;
    if (isList) {
      response.set_content(*body, "application/xml");
      return;
    }
    // The wait releases the mutex, so HoldFiles and Stop can run meanwhile.
    changed.wait(lock, [this] { return !hold || stopping; });
    if (stopping) {
      // Headers, then nothing: the connection ends in the middle of the answer.
      response.set_content_provider(body->size(), "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    // The provider runs after Serve returns and outside its lock; capturing body keeps the bytes
    // alive for the whole transfer, and a false return ends the answer early.
    response.set_content_provider(body->size(), "application/octet-stream",
                                  [this, body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    const std::size_t slice = NextSlice(length);
                                    return slice != 0 && sink.write(body->data() + offset, slice);
                                  });
  }
};

DownloadHost::DownloadHost(const Identity& server, const Identity& codeSigning) : state(std::make_unique<State>()) {
  state->server = CopyIdentity(server);
  state->codeSigning = CopyIdentity(codeSigning);
}

// Stop joins the listening thread before State is destroyed.
DownloadHost::~DownloadHost() { Stop(); }

// The new catalog is built outside the lock so serving continues during the walk; only the swap is
// locked.
bool DownloadHost::Load(const std::string& contentFolder, std::string* error) {
  try {
    auto catalog = std::make_shared<Catalog>();
    const fs::path content(contentFolder);
    if (!fs::is_directory(content)) throw std::runtime_error("not a folder");
    state->LoadTree(content, content, *catalog);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->catalog = std::move(catalog);
    return true;
  } catch (const std::exception& failure) {
    *error = "download content " + contentFolder + ": " + failure.what();
    return false;
  }
}

bool DownloadHost::Start(const std::string& address, std::uint16_t wantedPort, std::string* error) {
  // Stop keeps http, so a stopped host also refuses a new Start.
  if (state->http) {
    *error = "the download host runs already";
    return false;
  }
  state->http = std::make_unique<HttpsServer>(state->server.certificate.get(), state->server.key.get());
  if (!state->http->is_valid()) {
    *error = "the download host's TLS set-up failed";
    state->http.reset();
    return false;
  }
  // Limits set with SetLimits after this point do not reach the server.
  ApplyHttpHostLimits(*state->http, limits);
  ListenAlone(*state->http);
  // Kept-alive clients send their next request only once an answer is complete: small writes must not wait for
  // an acknowledgement that the client delays.
  state->http->set_tcp_nodelay(true);
  State* shared = state.get();
  // The handler reads port through this; it is set below before the listening thread starts.
  state->http->Get(R"(/.*)", [shared, this](const httplib::Request& request, httplib::Response& response) {
    shared->Serve(request, response, port);
  });
  // bind_to_any_port answers -1 on failure, hence the check for bound <= 0.
  const int bound = wantedPort == 0 ? state->http->bind_to_any_port(address)
                                    : (state->http->bind_to_port(address, wantedPort) ? wantedPort : -1);
  if (bound <= 0) {
    *error = "cannot listen on " + address + ":" + std::to_string(wantedPort);
    state->http.reset();
    return false;
  }
  port = static_cast<std::uint16_t>(bound);
  state->thread = std::thread([shared] { shared->http->listen_after_bind(); });
  while (!state->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

std::string DownloadHost::BaseUrl() const { return "https://localhost:" + std::to_string(port) + "/"; }

void DownloadHost::Stop() {
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Set under the lock so a waiter cannot miss it between its check and its wait.
    state->stopping = true;
  }
  state->changed.notify_all();
  if (state->http) state->http->stop();
  if (state->thread.joinable()) state->thread.join();
}

void DownloadHost::SetMirror(const std::string& baseUrl) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->mirror = baseUrl;
}

void DownloadHost::SetVersion(const std::string& path, std::uint32_t version) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->versionOverrides[path] = version;
}

void DownloadHost::CorruptFile(const std::string& path, int times) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->corruptions[path] = times;
}

void DownloadHost::HoldFiles(bool hold) {
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->hold = hold;
  }
  state->changed.notify_all();
}

// Slices already booked keep their times; the new rate applies from the next NextSlice call.
void DownloadHost::SetPace(std::uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->pace = bytesPerSecond;
}

std::vector<std::string> DownloadHost::Requests() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  // A copy, so callers read it without the lock.
  return state->requests;
}

void DownloadHost::ClearRequests() {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->requests.clear();
}

std::string DownloadHost::ServedFile(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state->mutex);
  auto found = state->catalog->files.find(path);
  // The mirror file and version files are not in files, so this answers empty for them.
  return found == state->catalog->files.end() ? std::string() : *found->second;
}

namespace {

// The demo build's data packs: enough bytes that an install over the paced host shows its progress for a while.
constexpr int demoPacks = 8;
// Eight packs of 32 MiB make 256 MiB.
constexpr std::size_t demoPackBytes = std::size_t{32} << 20;

// Bytes that do not repeat from one 64 KiB block to the next (splitmix64), so that no two blocks hash alike.
void WritePack(const fs::path& path, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  // A 1 MiB buffer, refilled 32 times per pack; seed keeps advancing across refills, and each pack
  // starts from its own seed.
  std::vector<std::uint64_t> words((std::size_t{1} << 20) / sizeof(std::uint64_t));
  for (std::size_t written = 0; written < demoPackBytes; written += words.size() * sizeof words[0]) {
    for (std::uint64_t& word : words) {
      std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * sizeof words[0]));
  }
  // A failed write leaves the stream failed, which this flush check reports.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush())
    throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

bool EnsureDemoContent(const std::string& folder, const std::string& gameProgram, std::string* error) {
  const fs::path root(folder);
  // Any existing folder counts as done, whatever it holds.
  if (fs::exists(root)) return true;
  // Made beside the folder and renamed into place whole: an interrupted start leaves no half-made content behind
  // that a later start would serve.
  fs::path partial = root;
  partial += ".partial";
  std::error_code ignored;
  try {
    // Clears what an earlier interrupted start left behind.
    fs::remove_all(partial);
    const fs::path build = partial / "games" / "gravelon" / "1";
    fs::create_directories(build / "data");
    std::string program;
    if (!ReadWhole(gameProgram, &program)) throw std::runtime_error("cannot read the game program " + gameProgram);
    WriteBytes(build / "Gravelon.exe", program);
    WriteBytes(build / "ClientDebug.bat", "@echo off\r\nGravelon.exe --debug > GravelonDebugOutput.txt\r\n");
    WriteBytes(build / "data" / "readme.txt", "Gravelon demo build served by the Vornak test services.\n");
    for (int pack = 1; pack <= demoPacks; ++pack) {
      // Two digits for pack numbers: pack01.pak to pack08.pak.
      const std::string number = (pack < 10 ? "0" : "") + std::to_string(pack);
      WritePack(build / "data" / ("pack" + number + ".pak"), static_cast<std::uint64_t>(pack));
    }
    fs::rename(partial, root);
    return true;
  } catch (const std::exception& failure) {
    *error = "demo content in " + folder + ": " + failure.what();
    // The error_code overload keeps cleanup from throwing inside the handler.
    fs::remove_all(partial, ignored);
    return false;
  }
}

}  // namespace services
