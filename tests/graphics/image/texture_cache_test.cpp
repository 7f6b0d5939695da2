// The texture cache on the recording back end: one entry per path, failures remembered, eviction with the last
// user.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/mutex.h"
#include "graphics/image/texture_cache.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"

namespace {

std::vector<std::uint8_t> SmallPng() {
  return image_fixture::MakePng({5, 3, PNG_COLOR_TYPE_RGBA, 8}, std::vector<std::uint8_t>(5 * 3 * 4, 99));
}

std::size_t CachedValues(const std::string& path) {
  LOCK lock(&TextureCacheMutex);
  return TextureCache.count(TextureKey_t{false, false, 0, path});
}

class TextureCacheTest : public graphics_test::DeviceTest {
 protected:
  TextureCacheTest() : DeviceTest(platform::d3d11::Backend::Recording, 16, 16) {}

  // The cache outlives a test's device: empty it while the device can still release the views.
  void TearDown() override {
    {
      LOCK lock(&TextureCacheMutex);
      TextureCache.clear();
    }
    DeviceTest::TearDown();
  }
};

TEST_F(TextureCacheTest, OneEntryPerPathSharedByEveryHolder) {
  const std::string path = image_test::WriteScratchFile("shared.png", SmallPng());
  SharedPointer<TextureEntry_t> first, second;
  GetTexture(&first, GraphicsDevice, path);
  ASSERT_TRUE(first);
  GetTexture(&second, GraphicsDevice, path);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(first.UseCount(), 3);  // two holders and the cache

  EXPECT_EQ(first->path, path);
  EXPECT_EQ(first->width, 5u);
  EXPECT_EQ(first->height, 3u);
  EXPECT_TRUE(first->loadAttempted);
  EXPECT_NE(first->view, nullptr);
  EXPECT_EQ(first->drawView, first->view);
  EXPECT_NE(first->texture, nullptr);
  EXPECT_EQ(first->renderTarget, nullptr);
  EXPECT_EQ(first->level, 0u);
  EXPECT_FALSE(first->sRGB);
  EXPECT_FALSE(first->fullMipChain);
}

TEST_F(TextureCacheTest, PathsCompareAsByteStrings) {
  namespace fs = std::filesystem;
  fs::create_directories(image_test::ScratchDir() / "bytes");
  const std::string path = image_test::WriteScratchFile("bytes/picture.png", SmallPng());
  const std::string samePlace = (image_test::ScratchDir() / "bytes" / "." / "picture.png").string();
  SharedPointer<TextureEntry_t> a, b;
  GetTexture(&a, GraphicsDevice, path);
  GetTexture(&b, GraphicsDevice, samePlace);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(a.UseCount(), 2);
}

TEST_F(TextureCacheTest, FailedLoadIsRememberedEvenAfterTheFileAppears) {
  const std::string path = image_test::MissingScratchFile("later.png");
  SharedPointer<TextureEntry_t> entry;
  GetTexture(&entry, GraphicsDevice, path);
  EXPECT_FALSE(entry);
  EXPECT_EQ(CachedValues(path), 1u);

  image_test::WriteScratchFile("later.png", SmallPng());
  GetTexture(&entry, GraphicsDevice, path);
  EXPECT_FALSE(entry);

  // A broken file is remembered the same way, and an earlier value of the holder is dropped.
  const std::string good = image_test::WriteScratchFile("good.png", SmallPng());
  GetTexture(&entry, GraphicsDevice, good);
  ASSERT_TRUE(entry);
  const std::string broken = image_test::WriteScratchFile("broken.png", {1, 2, 3});
  GetTexture(&entry, GraphicsDevice, broken);
  EXPECT_FALSE(entry);
  EXPECT_EQ(CachedValues(broken), 1u);
}

TEST_F(TextureCacheTest, EvictionWithTheLastUser) {
  const std::string path = image_test::WriteScratchFile("evicted.png", SmallPng());
  SharedPointer<TextureEntry_t> first, second;
  GetTexture(&first, GraphicsDevice, path);
  GetTexture(&second, GraphicsDevice, path);
  ASSERT_TRUE(first);

  // A second user still holds it (count 3): it stays cached.
  EvictTexture(first);
  EXPECT_EQ(CachedValues(path), 1u);
  EXPECT_EQ(first.UseCount(), 3);
  first.Reset();

  // The last user (count 2): removed, and the user's release frees it.
  EvictTexture(second);
  EXPECT_EQ(CachedValues(path), 0u);
  EXPECT_EQ(second.UseCount(), 1);
  second.Reset();

  // The next request loads the file again.
  GetTexture(&first, GraphicsDevice, path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.UseCount(), 2);

  // An empty holder (a failed load) changes nothing.
  SharedPointer<TextureEntry_t> empty;
  EvictTexture(empty);
  EXPECT_EQ(CachedValues(path), 1u);
}

TEST_F(TextureCacheTest, EvictionLeavesANewerEntryOfThePathAlone) {
  const std::string path = image_test::WriteScratchFile("newer.png", SmallPng());
  SharedPointer<TextureEntry_t> old;
  GetTexture(&old, GraphicsDevice, path);
  EvictTexture(old);  // count 2: removed from the cache, still held
  SharedPointer<TextureEntry_t> oldCopy = old;
  SharedPointer<TextureEntry_t> newer;
  GetTexture(&newer, GraphicsDevice, path);
  ASSERT_TRUE(newer);
  ASSERT_NE(newer.Get(), old.Get());

  EvictTexture(old);  // count 2 again, but not the cached entry
  EXPECT_EQ(CachedValues(path), 1u);
  SharedPointer<TextureEntry_t> again;
  GetTexture(&again, GraphicsDevice, path);
  EXPECT_EQ(again.Get(), newer.Get());
}

}  // namespace
