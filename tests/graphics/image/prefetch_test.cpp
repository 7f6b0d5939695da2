// Decoding ahead: the first read of a prefetched path gets the picture, later reads see the file as it is then.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/image/image_prefetch.h"
#include "tests/graphics/image/image_fixtures.h"
#include "tests/graphics/image/test_files.h"

namespace {

// A 2 x 1 RGBA picture of one colour.
std::vector<std::uint8_t> Picture(std::uint8_t red) {
  const std::vector<std::uint8_t> samples = {red, 2, 3, 255, red, 2, 3, 255};
  return image_fixture::MakePng({2, 1, PNG_COLOR_TYPE_RGBA, 8}, samples);
}

std::uint8_t RedOf(const std::string& path) {
  DecodedImage_t image;
  if (!ReadImageFile(path, image) || image.width != 2 || image.height != 1) return 0;
  return image.pixels[0];
}

TEST(ImagePrefetch, TheFirstReadTakesTheDecodeAndLaterReadsSeeTheFile) {
  const std::string path = image_test::WriteScratchFile("ahead.png", Picture(10));
  PrefetchImageFile(path);
  PrefetchImageFile(path);  // already pending: still one decode to take
  EXPECT_EQ(RedOf(path), 10);
  image_test::WriteScratchFile("ahead.png", Picture(20));
  EXPECT_EQ(RedOf(path), 20) << "a taken decode is not served again";

  // A decode that fails, or one that starts only after the file appears: the read gets the file either way.
  const std::string late = image_test::MissingScratchFile("late.png");
  PrefetchImageFile(late);
  image_test::WriteScratchFile("late.png", Picture(30));
  EXPECT_EQ(RedOf(late), 30);

  const std::string missing = image_test::MissingScratchFile("missing.png");
  PrefetchImageFile(missing);
  DecodedImage_t image;
  EXPECT_FALSE(ReadImageFile(missing, image));
  EXPECT_TRUE(image.pixels.empty());

  // Only pictures are decoded: the extension decides, as for any read.
  const std::string other = image_test::WriteScratchFile("picture.bmp", Picture(40));
  PrefetchImageFile(other);
  EXPECT_FALSE(ReadImageFile(other, image));
}

}  // namespace
