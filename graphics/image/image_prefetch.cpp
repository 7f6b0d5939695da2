/*
 * Lets a caller start decoding an image file on a background thread and collect the result later.
 * PrefetchImageFile stores one future per path in a shared map guarded by a mutex. ReadImageFile
 * takes that future out, waits for it, and falls back to a plain synchronous decode when there is
 * none or it failed. Each prefetched result serves one read only.
 */
#include "graphics/image/image_prefetch.h"

#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "foundation/file.h"

namespace {

// The lower-cased extension picks the decoder; the PNG bit depth is discarded, and an unknown
// extension clears image and returns false.
bool ReadByExtension(const std::string& path, DecodedImage_t& image) {
  const std::string extension = GetLowerCaseExtension(path);
  if (extension == "png") {
    std::uint8_t bitDepth = 0;
    return ReadPng(path, image, bitDepth);
  }
  if (extension == "tga") return ReadTga(path, image);
  if (extension == "jpg" || extension == "jpeg") return ReadJpeg(path, image);
  image = DecodedImage_t();
  return false;
}

struct Pending_t {
  std::mutex mutex;
  // Destroyed at exit, which waits for a decode still running: none outlives what it uses.
  std::map<std::string, std::future<std::optional<DecodedImage_t>>> decodes;
};

Pending_t& Pending() {
  static Pending_t pending;
  return pending;
}

}  // namespace

void PrefetchImageFile(const std::string& path) {
  Pending_t& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.mutex);
  // A path already pending is not decoded a second time.
  if (pending.decodes.count(path) != 0) return;
  try {
    // The lambda captures path by copy, so the thread does not depend on the caller's string.
    pending.decodes.emplace(path, std::async(std::launch::async, [path]() -> std::optional<DecodedImage_t> {
                              DecodedImage_t image;
                              if (!ReadByExtension(path, image)) return std::nullopt;
                              return image;
                            }));
  } catch (const std::system_error&) {
    // No thread: the file is read when it is needed.
  }
}

bool ReadImageFile(const std::string& path, DecodedImage_t& image) {
  std::future<std::optional<DecodedImage_t>> decode;
  {
    Pending_t& pending = Pending();
    std::lock_guard<std::mutex> lock(pending.mutex);
    const auto found = pending.decodes.find(path);
    if (found != pending.decodes.end()) {
      decode = std::move(found->second);
      pending.decodes.erase(found);
    }
  }
  // The wait happens outside the lock, so other prefetches and reads are not held up; a failed
  // prefetch falls through to a fresh read.
  if (decode.valid()) {
    if (std::optional<DecodedImage_t> decoded = decode.get()) {
      image = std::move(*decoded);
      return true;
    }
  }
  return ReadByExtension(path, image);
}
