// Readers that take a path: the input goes to a file of this process first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

inline std::string FuzzInputFile(const std::uint8_t* data, std::size_t size, const char* name) {
  static const std::string path = "/tmp/vornak-fuzz-" + std::to_string(std::random_device()()) + "-" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                               static_cast<std::streamsize>(size));
  return path;
}
