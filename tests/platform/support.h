// Shared by the kernel layer's tests: a fresh folder per test and path helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kernel.h"
#include "tests/support/helpers.h"

namespace platform_test {

inline std::u16string W(const std::filesystem::path& path) { return path.u16string(); }

using test_support::ReadAll;
using test_support::WriteAll;

// A new empty folder for each test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::NewTempFolder("vornak-kernel");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
};

}  // namespace platform_test
