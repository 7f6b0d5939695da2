// The maker's download host: HTTPS on a loopback port, serving the mirror file, the version files, the file lists
// (info.xml) and the builds of the games and of the launcher, made from a content folder.
//
// Content folder: every folder below it that holds folders named by decimal numbers is a product tree (for example
// games/gravelon/ or launcher/), and each numbered folder is that product's build of that version:
//   <content>/<tree>/<version>/<files...>    served as /<tree>/<version>/<path>; files ending in ".exe" (any case)
//                                            are served signed with the code-signing identity
//   <content>/<tree>/<version>/info.xml      optional: the list to serve, in which every file entry that names a
//                                            file of the build and has no size or hash gets them (other
//                                            attributes, and entries naming nothing, stay as written; a list that
//                                            is no XML is served as it stands); without it the list names every
//                                            file of the build, folders as <folder name=...>
//   <content>/<tree>/versions.txt            optional lines "<file name> <version>", such as "version_dev.dat 3"
// Served besides: /mirror (<mirrors><mirror>base URL</mirror></mirrors>, the host's own base URL unless set) and
// /<tree>/version*.dat (4 bytes, big-endian: the number versions.txt or SetVersion gives, else the highest
// version of the tree). Anything else is 404.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/common/http_limits.h"
#include "services/common/pki.h"

namespace services {

class DownloadHost {
 public:
  // server: the TLS certificate; codeSigning: the signer of the served programs. Both are copied.
  DownloadHost(const Identity& server, const Identity& codeSigning);
  ~DownloadHost();
  DownloadHost(const DownloadHost&) = delete;
  DownloadHost& operator=(const DownloadHost&) = delete;

  // (Re)builds everything served from the content folder; may be called while serving. False with *error, and
  // what was served before stays, when the folder cannot be read.
  bool Load(const std::string& contentFolder, std::string* error);
  // Listens on address:port (port 0: a free one) and serves on threads of its own. False with *error.
  // Before Start.
  void SetLimits(const HttpHostLimits& limits) { this->limits = limits; }
  bool Start(const std::string& address, std::uint16_t port, std::string* error);
  std::uint16_t Port() const { return port; }
  // "https://localhost:<port>/".
  std::string BaseUrl() const;
  // Cuts off the requests it holds, stops listening and waits for its threads. Connections fail from then on.
  void Stop();

  // The mirror file's base URL (default: BaseUrl()).
  void SetMirror(const std::string& baseUrl);
  // Overrides a version file, path as served without the leading '/' ("games/gravelon/version_dev.dat").
  void SetVersion(const std::string& path, std::uint32_t version);
  // The next `times` answers for path (as served, without '/'; -1: every answer) carry a body with one byte changed.
  void CorruptFile(const std::string& path, int times);
  // While set, every request for a file of a build (not its info.xml) waits; Stop cuts the waiting ones off after
  // their headers, as a server that goes away mid-transfer.
  void HoldFiles(bool hold);
  // Sends the files of builds at most at bytesPerSecond, over all connections together, so that a client's progress
  // can be watched; 0 (the default) sends them as fast as the connection takes them. Stop cuts paced answers off.
  void SetPace(std::uint64_t bytesPerSecond);
  // Requests that arrived so far (paths without '/'), in order.
  std::vector<std::string> Requests() const;
  void ClearRequests();
  // The served body of a path, as a client receives it when nothing is corrupted; empty when there is none.
  std::string ServedFile(const std::string& path) const;

 private:
  struct State;
  std::unique_ptr<State> state;
  std::uint16_t port = 0;
  HttpHostLimits limits;
};

// The file-list hash, as the launcher checks it: SHA-512 over the 64 KiB accumulator into which every 64 KiB chunk
// of the bytes is added byte-wise (a short last chunk adds the previous chunk's bytes behind its end).
std::string FileListHash(const std::string& bytes);

// Writes the demo's content into folder when it does not exist yet: games/gravelon/1/ with gameProgram as
// Gravelon.exe, a debug batch file, a text file and 256 MiB of data packs (data/pack01.pak ...). False with *error,
// and nothing left at folder.
bool EnsureDemoContent(const std::string& folder, const std::string& gameProgram, std::string* error);

}  // namespace services
