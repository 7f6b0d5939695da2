// Scratch files for the image tests: one fresh folder per test program, removed at exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/helpers.h"

namespace image_test {

// Built once on first call; Cleanup is constructed after dir, so at exit it is destroyed first and
// removes the folder while dir still exists.
inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = test_support::NewTempFolder("vornak-image");
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      // The error_code overload keeps a failed removal from throwing during exit.
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup;
  return dir;
}

inline std::string WriteScratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path path = ScratchDir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Names a file in the scratch folder without creating it.
inline std::string MissingScratchFile(const std::string& name) { return (ScratchDir() / name).string(); }

}  // namespace image_test
