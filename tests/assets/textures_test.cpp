// The generated textures in the program folder, read with the launcher's own PNG and DDS readers: each exists,
// is read, and has the size at which the screens draw it; the DDS files plan as plain 2D RGBA textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "graphics/image/dds.h"
#include "graphics/image/image_readers.h"
#include "process/translations.h"

namespace {

namespace fs = std::filesystem;

const fs::path TexturesDir = fs::path(VORNAK_PROGRAM_DIR) / "data" / "textures";

struct Expected {
  std::string name;
  std::uint32_t width, height;
  bool opaque;  // drawn behind everything, so no pixel may let the clear colour through
};

std::vector<Expected> ExpectedTextures() {
  std::vector<Expected> list = {
      {"background.png", 1000, 500, true},      {"gravelon.png", 1000, 500, true},
      {"gravelon-dev.png", 1000, 500, true},    {"gravelon_logo.dds", 180, 55, false},
      {"vornak_logo.dds", 105, 32, false},      {"close.dds", 17, 17, false},
      {"close_active.dds", 17, 17, false},      {"minimize.dds", 17, 17, false},
      {"minimize_active.dds", 17, 17, false},   {"options_icon.dds", 17, 17, false},
      {"alert.dds", 32, 32, false},             {"alert_hover.dds", 32, 32, false},
      {"checkbox.dds", 25, 25, false},          {"checkbox_hover.dds", 25, 25, false},
      {"checkbox_pressed.dds", 25, 25, false},  {"checkbox_checked.dds", 25, 25, false},
      {"sits.dds", 154, 23, false},
  };
  // The sign-in screen picks its Google button by the language code in upper case.
  FillLanguageTable();
  for (const auto& [code, info] : LanguageTable) {
    std::string upper = code;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const char* state : {"normal", "pressed"})
      list.push_back({std::string("btn_google_signin_light_") + state + "_" + upper + ".png", 191, 46, false});
  }
  return list;
}

// The image's RGBA bytes, through the reader the launcher uses for its extension.
bool ReadRgba(const fs::path& path, std::uint32_t& width, std::uint32_t& height, std::vector<std::uint8_t>& rgba) {
  if (GetLowerCaseExtension(path.string()) == "png") {
    DecodedImage_t image;
    std::uint8_t bitDepth = 0;
    if (!ReadPng(path.string(), image, bitDepth)) return false;
    width = image.width;
    height = image.height;
    rgba = std::move(image.pixels);
    return true;
  }
  std::vector<std::uint8_t> buffer;
  DdsFile_t file;
  const std::u16string widePath = Utf8ToUtf16(path.string());
  if (FAILED(ReadDdsFile(widePath.c_str(), buffer, file))) return false;
  DdsLayout_t layout;
  if (FAILED(PlanDdsTexture(file, layout))) return false;
  EXPECT_EQ(layout.dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D) << path;
  EXPECT_EQ(layout.format, DXGI_FORMAT_R8G8B8A8_UNORM) << path;
  EXPECT_EQ(layout.mipCount, 1u) << path;
  EXPECT_EQ(layout.arraySize, 1u) << path;
  width = layout.width;
  height = layout.height;
  rgba.assign(file.data, file.data + file.size);
  return true;
}

TEST(GeneratedTextures, EachIsReadByTheLauncherAtTheSizeItIsDrawn) {
  for (const Expected& expected : ExpectedTextures()) {
    SCOPED_TRACE(expected.name);
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(ReadRgba(TexturesDir / expected.name, width, height, rgba));
    EXPECT_EQ(width, expected.width);
    EXPECT_EQ(height, expected.height);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);

    std::uint8_t lowest = 255, highest = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) {
      lowest = std::min(lowest, rgba[i]);
      highest = std::max(highest, rgba[i]);
    }
    if (expected.opaque) {
      EXPECT_EQ(lowest, 255);
    } else {
      EXPECT_GE(highest, 128) << "nothing visible is drawn";
    }
  }
}

// Icons sit on the translucent title bar: their corners must stay clear, or a square would show around them.
TEST(GeneratedTextures, IconCornersAreTransparent) {
  for (const char* name : {"close.dds", "minimize.dds", "options_icon.dds", "alert.dds", "alert_hover.dds",
                           "checkbox.dds", "checkbox_checked.dds", "vornak_logo.dds", "gravelon_logo.dds"}) {
    SCOPED_TRACE(name);
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(ReadRgba(TexturesDir / name, width, height, rgba));
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
    for (std::uint32_t y : {0u, height - 1})
      for (std::uint32_t x : {0u, width - 1}) EXPECT_LE(rgba[(static_cast<size_t>(y) * width + x) * 4 + 3], 8) << x << "," << y;
  }
}

}  // namespace
