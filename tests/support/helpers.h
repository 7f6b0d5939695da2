// Small helpers that tests of every folder share: a file read or written whole, the lines of a text, a fresh
// temporary folder, what a folder holds, and a wait for what another thread or process makes true.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with bytes (in place, not by a rename), making its folder when it is missing.
inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lines of a text without their line feeds; a last line without one counts too.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A new empty folder in the system's temporary folder, named prefix and a random number; the caller removes it.
inline std::filesystem::path NewTempFolder(const std::string& prefix) {
  std::random_device random;
  std::filesystem::path folder;
  do {
    folder = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()) + std::to_string(random()));
  } while (!std::filesystem::create_directories(folder));
  return folder;
}

// Everything below folder by relative path: a file's bytes, "<folder>" for a folder, "-> target" for a symbolic
// link (not followed), so that two snapshots compare equal only when nothing below changed.
inline std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_symlink()) entries[rel] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory()) entries[rel] = "<folder>";
    else entries[rel] = ReadAll(entry.path());
  }
  return entries;
}

// Polls condition until it holds: true then, false once limit has passed, so that a fault fails a test instead of
// hanging it. The limit is far beyond what a passing run needs; no test relies on it.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_support
