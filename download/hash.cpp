#include "download/hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/file.h"
#include "foundation/text.h"
#include "platform/kernel.h"

namespace {

// One thread's buffers, kept between calls. The read buffer is zero from `dirty` on, so that a call starts from a
// zeroed buffer by clearing only what an earlier, longer chunk left in it.
struct HashBuffers {
  // Heap buffers: the function runs on worker threads with modest stacks.
  std::unique_ptr<std::uint8_t[]> read{new std::uint8_t[HashFileBlockSize]()};
  std::unique_ptr<std::uint8_t[]> sum{new std::uint8_t[HashFileBlockSize]};
  std::size_t dirty = 0;
};

// Sixteen bytes added lane by lane, modulo 256 each (one SIMD addition where the target has one).
using ByteLanes = std::uint8_t __attribute__((vector_size(16)));

// sum[i] += chunk[i] below length, rounded up to whole lanes (the bytes behind are zero in both).
void AddChunk(std::uint8_t* sum, const std::uint8_t* chunk, std::size_t length) {
  const std::size_t end = std::min((length + 15) & ~std::size_t{15}, HashFileBlockSize);
  for (std::size_t i = 0; i < end; i += sizeof(ByteLanes)) {
    ByteLanes total, add;
    std::memcpy(&total, sum + i, sizeof total);
    std::memcpy(&add, chunk + i, sizeof add);
    total += add;
    std::memcpy(sum + i, &total, sizeof total);
  }
}

std::string DigestOf(const std::uint8_t* block) {
  std::uint8_t digest[64];
  Sha512(block, HashFileBlockSize, digest);
  return DigestToHex(digest);
}

// The hash of a file that adds nothing: the SHA-512 of a zero block.
const std::string& EmptyHash() {
  static const std::string hash = DigestOf(std::vector<std::uint8_t>(HashFileBlockSize, 0).data());
  return hash;
}

}  // namespace

void Sha512(const void* data, std::size_t size, std::uint8_t (&digest)[64]) {
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha512(), nullptr) != 1 || length != 64) std::memset(digest, 0, 64);
}

std::string DigestToHex(const std::uint8_t (&digest)[64]) { return HexLower(digest, 64); }

std::string HashFile(const std::string& path) {
  thread_local HashBuffers buffers;
  std::uint8_t* const read = buffers.read.get();
  std::uint8_t* const sum = buffers.sum.get();

  // Until a second chunk arrives the sum is the read buffer itself; from then on it is kept in `sum`.
  std::size_t chunks = 0;
  bool inSum = false;
  File_t file;
  LARGE_INTEGER size{};
  if (file.Open(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL) == 0 &&
      GetFileSizeEx(file.handle, &size) && size.QuadPart > 0) {
    const std::uint64_t total = static_cast<std::uint64_t>(size.QuadPart);
    std::uint64_t done = 0;
    while (done < total) {
      if (chunks == 1) {
        std::memcpy(sum, read, HashFileBlockSize);
        inSum = true;
      }
      std::uint32_t got = 0;
      const std::uint32_t failed = file.Read(read, static_cast<std::uint32_t>(HashFileBlockSize), &got);
      if (failed != 0) buffers.dirty = HashFileBlockSize;  // a failed read may have filled part of the buffer
      if (failed != 0 || got == 0) break;
      done += got;
      if (chunks == 0) {
        if (buffers.dirty > got) std::memset(read + got, 0, buffers.dirty - got);
        buffers.dirty = got;
      } else {
        // A short chunk leaves the previous chunk's bytes behind its end, and they are added again.
        buffers.dirty = std::max<std::size_t>(buffers.dirty, got);
        AddChunk(sum, read, buffers.dirty);
      }
      ++chunks;
    }
  }
  if (chunks == 0) return EmptyHash();
  return DigestOf(inSum ? sum : read);
}
