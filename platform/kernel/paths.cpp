#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/utf.h"

namespace platform::kernel {
namespace {

bool IsDriveLetter(char c) { return c == 'C' || c == 'c'; }

// The Win32 text (already UTF-8) as a POSIX path.
bool ConvertUtf8Path(std::string path, std::string& posix) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("//?/", 0) == 0) {
    path.erase(0, 4);
    // Network shares have no local meaning. (A plain "\\" start is kept: a cwd of "/" joined with "\" makes one.)
    if (path.rfind("UNC\\", 0) == 0 || path.rfind("UNC/", 0) == 0) return Fail(ERROR_BAD_NETPATH);
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':') {
    // The single drive; "C:name" is relative to the current directory of that drive, which is ours.
    if (!IsDriveLetter(path[0])) return Fail(ERROR_PATH_NOT_FOUND);
    path.erase(0, 2);
    if (path.empty()) path = "/";
  }
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  posix = std::move(path);
  return true;
}

}  // namespace

bool ToPosixPath(LPCWSTR path, std::string& posix) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  std::string utf8;
  if (!Utf16ToUtf8(std::u16string_view(path), utf8)) return Fail(ERROR_INVALID_NAME);
  return ConvertUtf8Path(std::move(utf8), posix);
}

bool ToPosixPath(LPCSTR path, std::string& posix) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  return ConvertUtf8Path(path, posix);
}

std::string ParentOf(const std::string& posixPath) {
  size_t end = posixPath.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = posixPath.rfind('/', end);
  if (slash == std::string::npos) return ".";
  size_t parentEnd = posixPath.find_last_not_of('/', slash);
  return parentEnd == std::string::npos ? "/" : posixPath.substr(0, parentEnd + 1);
}

std::string LastComponent(const std::string& posixPath) {
  size_t end = posixPath.find_last_not_of('/');
  if (end == std::string::npos) return std::string();
  size_t slash = posixPath.rfind('/', end);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return posixPath.substr(start, end + 1 - start);
}

namespace {

struct ConfinedRoot {
  std::vector<std::string> parts;
  std::size_t linkableDepth = 0;
};

std::mutex& RootsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<ConfinedRoot>& Roots() {
  static auto* roots = new std::vector<ConfinedRoot>;
  return *roots;
}

// Set once a root is registered: until then no call pays for the walk.
std::atomic<bool> anyRoot{false};

// The components of a POSIX path, with empty and "." ones dropped and ".." taking back the one before it (as
// GetFullPathNameW resolves them, by text). False for a relative path whose ".." climbs above its start.
bool SplitComponents(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      else if (path.front() != '/') return false;
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  return true;
}

// How many leading components of parts (relative to the working folder) may be followed when they are links: 0 when
// no registered root holds the path.
std::size_t FollowedComponents(const std::vector<std::string>& parts) {
  std::lock_guard lock(RootsMutex());
  std::size_t best = 0, followed = 0;
  for (const ConfinedRoot& root : Roots()) {
    if (root.parts.size() > parts.size() || root.parts.size() <= best) continue;
    if (!std::equal(root.parts.begin(), root.parts.end(), parts.begin())) continue;
    best = root.parts.size();
    followed = root.parts.size() + root.linkableDepth;
  }
  return followed;
}

// A name in a folder that could not be opened as a folder: ELOOP when it is a link, the error as it was otherwise.
int LinkAwareError(int error, int dir, const std::string& name) {
  struct stat info;
  if ((error == ENOTDIR || error == ELOOP) && fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    return ELOOP;
  return error;
}

BOOL FailWalk(int error) {
  if (error == ENOENT || error == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
  return FailErrno(error);
}

}  // namespace

BOOL ConfineFileCalls(LPCSTR root, DWORD linkableDepth) {
  std::string posix;
  if (!root || !ToPosixPath(root, posix) || posix.front() == '/') return Fail(ERROR_INVALID_PARAMETER);
  ConfinedRoot confined;
  confined.linkableDepth = linkableDepth;
  for (std::size_t start = 0; start <= posix.size();) {
    std::size_t slash = posix.find('/', start);
    if (slash == std::string::npos) slash = posix.size();
    std::string part = posix.substr(start, slash - start);
    if (part == "." || part == "..") return Fail(ERROR_INVALID_PARAMETER);
    if (!part.empty()) confined.parts.push_back(std::move(part));
    start = slash + 1;
  }
  if (confined.parts.empty()) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(RootsMutex());
  for (ConfinedRoot& known : Roots()) {
    if (known.parts == confined.parts) {
      known.linkableDepth = confined.linkableDepth;
      return TRUE;
    }
  }
  Roots().push_back(std::move(confined));
  anyRoot.store(true);
  return TRUE;
}

PathAt::~PathAt() {
  if (dir >= 0) close(dir);
}

bool ResolvePath(const std::string& posixPath, PathAt& at) {
  if (at.dir >= 0) close(at.dir);
  at.dir = AT_FDCWD;
  at.name = posixPath;
  at.confined = false;
  if (!anyRoot.load() || posixPath.empty()) return true;
  std::vector<std::string> parts;
  const bool climbs = !SplitComponents(posixPath, parts);
  if (posixPath.front() == '/' || climbs) {
    // Absolute, or climbing out of the working folder: confined only below the working folder, and then as the
    // relative path it stands for.
    std::vector<char> cwd(PATH_MAX);
    if (!getcwd(cwd.data(), cwd.size())) return true;
    std::vector<std::string> working;
    SplitComponents(cwd.data(), working);
    if (climbs) SplitComponents(std::string(cwd.data()) + "/" + posixPath, parts);
    if (parts.size() <= working.size() || !std::equal(working.begin(), working.end(), parts.begin())) return true;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(working.size()));
  }
  const std::size_t followed = FollowedComponents(parts);
  // Within the part that may be links the path acts as it stands.
  if (followed == 0 || parts.size() <= followed) return true;

  std::string prefix;
  for (std::size_t i = 0; i < followed; ++i) prefix += (i ? "/" : "") + parts[i];
  int dir = open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return FailWalk(errno);
  for (std::size_t i = followed; i + 1 < parts.size(); ++i) {
    const int next = openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = LinkAwareError(errno, dir, parts[i]);
      close(dir);
      return FailWalk(error);
    }
    close(dir);
    dir = next;
  }
  at.dir = dir;
  at.name = parts.back();
  at.confined = true;
  return true;
}

int CreateFileBeside(const PathAt& at, const char* tag, mode_t mode, std::string* name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    *name = at.name + tag + suffix;
    const int fd = openat(at.dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int OpenFolderAt(const PathAt& at) {
  const int fd = openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | at.NoFollow());
  if (fd < 0 && at.confined) errno = LinkAwareError(errno, at.dir, at.name);
  return fd;
}

// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t kEpochDifference = 11644473600;

std::uint64_t FileTimeFromTimespec(const struct timespec& time) {
  std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + kEpochDifference;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 10000000u + static_cast<std::uint64_t>(time.tv_nsec) / 100u;
}

FILETIME ToFileTime(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace platform::kernel

using namespace platform::kernel;

void GetSystemTimeAsFileTime(FILETIME* now) {
  if (!now) return;
  struct timespec time;
  clock_gettime(CLOCK_REALTIME, &time);
  *now = ToFileTime(FileTimeFromTimespec(time));
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!path || !*path) {
    SetLastError(path ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string posix;
  if (!ToPosixPath(path, posix)) return 0;
  bool trailingSeparator = posix.back() == '/';
  if (posix.front() != '/') {
    std::vector<char> cwd(PATH_MAX);
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
      }
      cwd.resize(cwd.size() * 2);
    }
    posix = std::string(cwd.data()) + "/" + posix;
  }
  // Resolve "." and ".." by text, as Windows does; ".." at the root stays at the root.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= posix.size()) {
    size_t slash = posix.find('/', start);
    if (slash == std::string::npos) slash = posix.size();
    std::string part = posix.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  std::string full;
  for (const std::string& part : parts) full += "/" + part;
  if (full.empty()) full = "/";
  else if (trailingSeparator) full += "/";

  std::u16string wide = Utf8ToUtf16(full);
  if (wide.size() >= bufferLength || !buffer) return static_cast<DWORD>(wide.size() + 1);
  std::memcpy(buffer, wide.data(), wide.size() * sizeof(WCHAR));
  buffer[wide.size()] = 0;
  if (filePart && full.back() != '/') *filePart = buffer + wide.rfind(u'/') + 1;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
  static constexpr WCHAR drives[] = {u'C', u':', u'\\', 0, 0};
  if (bufferLength < 5 || !buffer) return 5;
  std::memcpy(buffer, drives, sizeof(drives));
  return 4;
}
