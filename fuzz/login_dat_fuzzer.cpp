// data/login.dat: a file of exactly one record is taken byte for byte, anything else is refused as broken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "launcher/login_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader opens data/login.dat below the working folder: each process reads in a folder of its own, and goes
  // back afterwards, since libFuzzer's corpus paths are relative to where it started.
  static const std::filesystem::path start = std::filesystem::current_path();
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vornak-fuzz-login-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder / "data");
  std::filesystem::current_path(folder);
  std::ofstream(LoginFilePath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  LoginRecord_t record;
  const LoginFileState state = ReadLoginFile(&record);
  std::filesystem::current_path(start);
  if (state == LoginFileState::Missing) std::abort();
  if ((state == LoginFileState::Valid) != (size == LoginRecordSize)) std::abort();
  if (state == LoginFileState::Valid && (std::memcmp(&record, data, size) != 0 || record.NameText().size() > 63))
    std::abort();
  return 0;
}
