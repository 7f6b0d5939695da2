/*
 * Lists a folder for FindFirstFileW and FindNextFileW. The pattern is split into a folder, opened
 * through ResolvePath and OpenFolderAt, and a wildcard mask matched against each entry name. A
 * SearchObject holds the open DIR stream and the mask, and its Next reads entries under the
 * object's mutex until one matches and can be stat'ed. FindFirstFileW returns the first match
 * together with a published handle; FindClose unpublishes that handle, and the stream closes when
 * the last reference goes.
 */
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/kernel/files.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/object.h"
#include "platform/kernel/utf.h"

using namespace platform::kernel;

namespace platform::kernel {

bool MatchesWildcard(std::u16string_view mask, std::u16string_view name) {
  // Case folding covers ASCII letters only.
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  // Iterative matching with one backtrack point for the last '*'.
  size_t m = 0, n = 0, starMask = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || fold(mask[m]) == fold(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::u16string_view::npos) {
      // This lets the last '*' swallow one more name character and retries the rest of the mask.
      // Example: "*.txt" against "a.b.txt" first pairs the '.' at index 1, fails on 'b', and
      // finally matches from the '.' at index 3.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  // Trailing '*'s may match nothing, so an empty name matches only a mask made of stars.
  return m == mask.size();
}

}  // namespace platform::kernel

namespace {

struct SearchObject : KernelObject {
  std::mutex mutex;
  DIR* directory = nullptr;
  std::u16string mask;

  // The next matching entry: true with `data` filled, false with the last error set (ERROR_NO_MORE_FILES at the
  // end).
  bool Next(WIN32_FIND_DATAW* data) {
    std::lock_guard lock(mutex);
    for (;;) {
      // Cleared so that a null readdir can tell the end of the stream (errno still 0) from a
      // failure.
      errno = 0;
      struct dirent* entry = readdir(directory);
      if (!entry) return errno == 0 ? Fail(ERROR_NO_MORE_FILES) : FailErrno(errno);
      std::u16string name = Utf8ToUtf16(entry->d_name);
      // cFileName holds MAX_PATH units including the terminator, so longer names are skipped
      // rather than cut; the memset below supplies the terminator.
      if (name.size() > MAX_PATH - 1 || !MatchesWildcard(mask, name)) continue;
      struct stat info;
      int fd = dirfd(directory);
      // Links are followed to get their target's attributes, and a dangling link falls back to the
      // link itself.
      if (fstatat(fd, entry->d_name, &info, 0) != 0 && fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;  // removed while listed
      }
      std::memset(data, 0, sizeof(*data));
      data->dwFileAttributes = AttributesOf(info);
      // The creation time reported here is the modification time; no birth time is read.
      data->ftCreationTime = ToFileTime(FileTimeFromTimespec(info.st_mtim));
      data->ftLastAccessTime = ToFileTime(FileTimeFromTimespec(info.st_atim));
      data->ftLastWriteTime = ToFileTime(FileTimeFromTimespec(info.st_mtim));
      if (!S_ISDIR(info.st_mode)) {
        auto size = static_cast<std::uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
      }
      std::memcpy(data->cFileName, name.data(), name.size() * sizeof(WCHAR));
      return true;
    }
  }

 protected:
  ~SearchObject() override {
    if (directory) closedir(directory);
  }
};

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::string posix;
  if (!ToPosixPath(pattern, posix)) return INVALID_HANDLE_VALUE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  size_t slash = posix.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : posix.substr(0, slash);
  std::string maskUtf8 = slash == std::string::npos ? posix : posix.substr(slash + 1);
  // A pattern that ends in a separator names no entry.
  if (maskUtf8.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  PathAt at;
  if (!ResolvePath(folder, at)) return INVALID_HANDLE_VALUE;
  const int fd = OpenFolderAt(at);
  // fdopendir takes over the descriptor on success, so only a failed fdopendir needs the close
  // below.
  DIR* directory = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!directory) {
    int error = errno;
    if (fd >= 0) close(fd);
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  Ref<SearchObject> search = Ref<SearchObject>::Adopt(new SearchObject);
  search->directory = directory;
  search->mask = maskUtf8 == "*.*" ? u"*" : Utf8ToUtf16(maskUtf8);
  // On failure the Ref releases the object, which closes the stream. An empty listing reports
  // ERROR_FILE_NOT_FOUND.
  if (!search->Next(data)) {
    if (GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  // Detach hands the initial reference over to the handle.
  return Publish(search.Detach());
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data) {
  Ref<SearchObject> search = Acquire<SearchObject>(handle);
  if (!search) return FALSE;
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  return search->Next(data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
  // Acquire refuses handles of other kinds, and its temporary reference is dropped before
  // Unpublish releases the handle's own.
  if (!Acquire<SearchObject>(handle)) return FALSE;
  return Unpublish(handle) ? TRUE : FALSE;
}
