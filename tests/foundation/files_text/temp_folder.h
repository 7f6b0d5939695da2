// A fresh temporary folder per test that is also the working directory while the test runs (listings and
// relative paths resolve against the working directory, which is process-wide).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/helpers.h"

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    folder = test_support::NewTempFolder("vornak-files-text");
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

  std::filesystem::path previous;
  std::filesystem::path folder;
};
