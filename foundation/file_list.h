// Sorted directory listings: directories first, then files, each in ascending order of their names ("." and ".."
// included). FileList_t lists a path relative to the working directory with UTF-8 names; ListDirectory (the
// updater's) takes a complete search pattern and keeps UTF-16 names. An empty path or pattern lists the drives
// ("C:" ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Sorts count elements in place. isAfter(a, b): a belongs after b; isSame(a, b): a and b are equivalent. Small
// ranges are bubble-sorted, larger ones partitioned around their last element; the smaller part is sorted by
// recursion and the larger one by the loop, so the stack stays shallow on already ordered input.
template <typename T, typename IsAfter, typename IsSame>
void QuickSort(T* array, std::size_t count, IsAfter isAfter, IsSame isSame) {
  using std::swap;
  while (count > 0) {
    if (count < 5) {
      for (std::size_t i = count - 1; i >= 1; --i)
        for (std::size_t j = 0; j < i; ++j)
          if (isAfter(array[j], array[j + 1])) swap(array[j], array[j + 1]);
      return;
    }
    T& pivot = array[count - 1];
    std::size_t left = 0;
    std::size_t right = count - 2;
    for (;;) {
      while (!isAfter(array[left], pivot) && left < count - 1) ++left;
      while ((isAfter(array[right], pivot) || isSame(array[right], pivot)) && right > 0) --right;
      if (left >= right) break;
      swap(array[left], array[right]);
    }
    if (isAfter(array[left], pivot)) swap(array[left], pivot);
    std::size_t after = count - left - 1;
    if (left <= after) {
      QuickSort(array, left, isAfter, isSame);
      array += left + 1;
      count = after;
    } else {
      QuickSort(array + left + 1, after, isAfter, isSame);
      count = left;
    }
  }
}

// One entry of a listing; Name is std::string (UTF-8) or std::u16string (UTF-16).
template <typename Name>
struct DirectoryEntry_t {
  Name name;
  std::uint64_t size = 0;  // 0 for directories
  bool isDirectory = false;
};

// a belongs after b: a file after a directory, otherwise by name in ascending order of unsigned code units (bytes
// for UTF-8), a prefix first.
template <typename Name>
bool DirectoryEntryIsAfter(const DirectoryEntry_t<Name>& a, const DirectoryEntry_t<Name>& b) {
  if (a.isDirectory != b.isDirectory) return !a.isDirectory;
  return a.name.compare(b.name) > 0;
}

template <typename Name>
bool DirectoryEntryIsSame(const DirectoryEntry_t<Name>& a, const DirectoryEntry_t<Name>& b) {
  return a.isDirectory == b.isDirectory && a.name == b.name;
}

class FileList_t {
 public:
  using FileDesc_t = DirectoryEntry_t<std::string>;

  // Lists utf8Path below the working directory ("Games", "Games/" and "/Games" are the same folder); a null or
  // empty path lists the drives.
  explicit FileList_t(const char* utf8Path);
  ~FileList_t();

  static bool IsAfter(const FileDesc_t& a, const FileDesc_t& b) { return DirectoryEntryIsAfter(a, b); }
  static bool IsSame(const FileDesc_t& a, const FileDesc_t& b) { return DirectoryEntryIsSame(a, b); }

  std::vector<FileDesc_t> entries;
  int error = 0;  // 0, or the platform error that stopped the listing (the entries found before it stay)
};

class ListDirectory {
 public:
  using FileDesc_t = DirectoryEntry_t<std::u16string>;

  // Lists the complete search pattern (a full folder path followed by "*"); a null or empty pattern lists the
  // drives.
  explicit ListDirectory(const char16_t* pattern);

  static bool IsAfter(const FileDesc_t& a, const FileDesc_t& b) { return DirectoryEntryIsAfter(a, b); }
  static bool IsSame(const FileDesc_t& a, const FileDesc_t& b) { return DirectoryEntryIsSame(a, b); }

  std::vector<FileDesc_t> entries;
  int error = 0;
};
