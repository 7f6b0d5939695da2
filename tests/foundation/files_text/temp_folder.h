// A fresh temporary folder per test that is also the working directory while the test runs (listings and
// relative paths resolve against the working directory, which is process-wide).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::random_device random;
    do {
      folder = std::filesystem::temp_directory_path() / ("vornak-files-text-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(folder));
    std::filesystem::current_path(folder);
  }

  void TearDown() override {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

  static std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path previous;
  std::filesystem::path folder;
};
