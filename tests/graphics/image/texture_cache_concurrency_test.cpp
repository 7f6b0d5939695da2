// Threads that ask for the same path at once share one load.
#include <gtest/gtest.h>
#include <png.h>

#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "foundation/mutex.h"
#include "graphics/image/texture_cache.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"

namespace {

class TextureCacheThreads : public graphics_test::DeviceTest {
 protected:
  TextureCacheThreads() : DeviceTest(platform::d3d11::Backend::Recording, 16, 16) {}
  // The cache is emptied under TextureCacheMutex in its own scope, so the lock is released before
  // DeviceTest::TearDown takes the device down.
  void TearDown() override {
    {
      LOCK lock(&TextureCacheMutex);
      TextureCache.clear();
    }
    DeviceTest::TearDown();
  }
};

TEST_F(TextureCacheThreads, SamePathLoadsOnceForAllThreads) {
  const std::string shared = image_test::WriteScratchFile(
      "threads.png", image_fixture::MakePng({4, 4, PNG_COLOR_TYPE_RGB, 8}, std::vector<std::uint8_t>(48, 7)));
  const std::string missing = image_test::MissingScratchFile("threads-missing.png");
  constexpr int kThreads = 8;
  std::vector<SharedPointer<TextureEntry_t>> got(kThreads), failed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread captures i by value and writes only its own slots got[i] and failed[i], so the
    // two vectors need no lock.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        SharedPointer<TextureEntry_t> entry;
        GetTexture(&entry, GraphicsDevice, shared);
        got[i] = entry;
        GetTexture(&failed[i], GraphicsDevice, missing);
        // EvictTexture sees at least three references here (entry, got[i] and the cache), so the
        // cached entry is never removed and every round reuses one load.
        EvictTexture(entry);  // never the last user while got[i] holds it too
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(got[i]);
    EXPECT_EQ(got[i].Get(), got[0].Get());
    EXPECT_FALSE(failed[i]);
  }
  // After join the per-round entry locals are gone: eight got slots plus the cache's own reference
  // give 9.
  EXPECT_EQ(got[0].UseCount(), kThreads + 1);
}

}  // namespace
