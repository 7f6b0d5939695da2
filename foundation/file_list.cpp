/*
 * Builds sorted directory listings for FileList_t and ListDirectory through two shared templates.
 * ListDrives handles an empty path and ListPattern runs a FindFirstFileW search. Each takes a
 * converter that keeps names as UTF-16 or turns them into UTF-8. FileList_t builds an
 * extended-length pattern under the full working directory; ListDirectory only prefixes its given
 * pattern. Both record the error that stopped them, keep the entries found so far and then sort
 * with QuickSort.
 */
#include "foundation/file_list.h"

#include <algorithm>

#include "foundation/text.h"
#include "platform/kernel.h"

namespace {

constexpr DWORD DriveBufferLength = 32767;
constexpr DWORD FullPathBufferLength = 32768;
constexpr int ErrorInvalidName = 123;  // ERROR_INVALID_NAME

int LastError() {
  DWORD error = GetLastError();
  return static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE);
}

// Identity converter, so the same templates serve UTF-16 listings.
std::u16string AsUtf16(std::u16string name) { return name; }
std::string AsUtf8(const std::u16string& name) { return Utf16ToUtf8(name); }

// Each drive string ("C:\") without its last character.
template <typename Name, typename Convert>
void ListDrives(std::vector<DirectoryEntry_t<Name>>& entries, int& error, Convert convert) {
  // One extra zeroed element keeps the list terminated even when the call fills the whole buffer.
  std::vector<char16_t> buffer(DriveBufferLength + 1, 0);
  DWORD length = GetLogicalDriveStringsW(DriveBufferLength, buffer.data());
  // A result larger than the buffer is the length the call needed; nothing was written.
  if (length == 0 || length > DriveBufferLength) {
    error = length == 0 ? LastError() : static_cast<int>(ERROR_INSUFFICIENT_BUFFER);
    return;
  }
  // The buffer holds NUL-terminated strings ended by an empty one. "C:\\\0D:\\\0\0" yields "C:"
  // and then "D:".
  for (const char16_t* drive = buffer.data(); *drive != 0;) {
    std::u16string name(drive);
    drive += name.size() + 1;
    name.pop_back();
    entries.push_back({convert(name), 0, true});
  }
}

// Every entry that the pattern finds, "." and ".." included. "/" in the pattern becomes "\".
template <typename Name, typename Convert>
void ListPattern(std::u16string pattern, std::vector<DirectoryEntry_t<Name>>& entries, int& error,
                 Convert convert) {
  std::replace(pattern.begin(), pattern.end(), u'/', u'\\');
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) {
    error = LastError();
    return;
  }
  try {
    do {
      // The search stops at MAX_PATH even if no NUL is found.
      const char16_t* end = std::find(found.cFileName, found.cFileName + MAX_PATH, u'\0');
      std::u16string name(static_cast<const char16_t*>(found.cFileName), end);
      bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      std::uint64_t size =
          isDirectory ? 0 : static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
      entries.push_back({convert(name), size, isDirectory});
    } while (FindNextFileW(search, &found));
    // ERROR_NO_MORE_FILES is the normal end of a search; any other code is recorded.
    DWORD stop = GetLastError();
    if (stop != ERROR_NO_MORE_FILES) error = static_cast<int>(stop != 0 ? stop : ERROR_GEN_FAILURE);
  } catch (...) {
    // The listing keeps what it holds so far, like one that stops early.
    error = static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
  }
  // Runs after both a normal end and a caught exception, so the search handle is always released.
  FindClose(search);
}

bool EndsWithSeparator(const std::u16string& text) {
  return !text.empty() && (text.back() == u'\\' || text.back() == u'/');
}

}  // namespace

FileList_t::FileList_t(const char* utf8Path) {
  if (utf8Path == nullptr || *utf8Path == 0) {
    ListDrives(entries, error, AsUtf8);
  } else {
    std::u16string path;
    if (!Utf8PathToUtf16(utf8Path, &path)) {
      error = ErrorInvalidName;
      return;
    }
    std::vector<char16_t> directory(FullPathBufferLength, 0);
    // On success the length excludes the NUL. When the buffer is too small, it is the size needed,
    // so a value of at least the buffer length means the path did not fit.
    DWORD length = GetFullPathNameW(u".", FullPathBufferLength, directory.data(), nullptr);
    if (length == 0 || length >= FullPathBufferLength) {
      error = length == 0 ? LastError() : static_cast<int>(ERROR_FILENAME_EXCED_RANGE);
      return;
    }
    // With working directory C:\Work and path "Games", the finished pattern is
    // \\?\C:\Work\Games\*.
    std::u16string pattern = u"\\\\?\\" + std::u16string(directory.data(), length);
    // A separator is added only when the path lacks a leading one, so "Games" and "/Games" give
    // the same pattern.
    if (path.front() != u'\\' && path.front() != u'/') pattern += u'\\';
    pattern += path;
    // Keeps "Games/" from doubling its separator.
    if (!EndsWithSeparator(pattern)) pattern += u'\\';
    pattern += u'*';
    ListPattern(std::move(pattern), entries, error, AsUtf8);
  }
  // Sorting happens even after an error, so any partial listing is ordered too.
  QuickSort(entries.data(), entries.size(), &FileList_t::IsAfter, &FileList_t::IsSame);
}

FileList_t::~FileList_t() = default;

ListDirectory::ListDirectory(const char16_t* pattern) {
  if (pattern == nullptr || *pattern == 0)
    ListDrives(entries, error, AsUtf16);
  else
    ListPattern(u"\\\\?\\" + std::u16string(pattern), entries, error, AsUtf16);
  QuickSort(entries.data(), entries.size(), &ListDirectory::IsAfter, &ListDirectory::IsSame);
}
