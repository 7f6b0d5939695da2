// The extension that picks an image reader.
#include <gtest/gtest.h>

#include <string>

#include "graphics/image/image_readers.h"

namespace {

TEST(ImageExtension, LastDotOfTheWholePathLowerCased) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"data/textures/logo.DDS", "dds"},
      {"data/textures/logo.Png", "png"},
      {"photo.JPEG", "jpeg"},
      {"archive.tar.gz", "gz"},               // a double extension counts by its last part
      {"data/cache.d/picture", "d/picture"},  // the only dot is in a folder name
      {"data/textures/noextension", ""},
      {"trailing.", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetLowerCaseExtension(c.path), c.extension) << c.path;
}

}  // namespace
