#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unistd.h>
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
