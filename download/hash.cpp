#include "download/hash.h"

#include <openssl/sha.h>

#include <algorithm>
#include <memory>

#include "foundation/file.h"
#include "platform/kernel.h"

std::string DigestToHex(const std::uint8_t (&digest)[64]) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(128);
  for (std::uint8_t byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

std::string HashFile(const std::string& path) {
  // Heap buffers: the function runs on worker threads with modest stacks.
  auto buffer = std::make_unique<std::uint8_t[]>(HashFileBlockSize);
  auto sum = std::make_unique<std::uint8_t[]>(HashFileBlockSize);
  std::fill_n(buffer.get(), HashFileBlockSize, 0);
  std::fill_n(sum.get(), HashFileBlockSize, 0);

  File_t file;
  LARGE_INTEGER size{};
  if (file.Open(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL) == 0 &&
      GetFileSizeEx(file.handle, &size) && size.QuadPart > 0) {
    const std::uint64_t total = static_cast<std::uint64_t>(size.QuadPart);
    std::uint64_t done = 0;
    while (done < total) {
      std::uint32_t got = 0;
      if (file.Read(buffer.get(), static_cast<std::uint32_t>(HashFileBlockSize), &got) != 0 || got == 0) break;
      done += got;
      for (std::size_t i = 0; i < HashFileBlockSize; ++i) sum[i] = static_cast<std::uint8_t>(sum[i] + buffer[i]);
    }
  }
  std::uint8_t digest[64];
  SHA512(sum.get(), HashFileBlockSize, digest);
  return DigestToHex(digest);
}
