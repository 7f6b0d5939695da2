// Device slot 16 on the recording back end: the reader chosen by extension, the texture's description and
// contents, the usage and sRGB flags, and the refusals that leave the caller's texture and view as they were.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "graphics/dx11.h"
#include "platform/d3d11_testing.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using image_fixture::DdsBuilder;

// Two BC1 blocks (8 x 4), each a 4-colour block.
const std::vector<std::uint8_t> kBc1Blocks = {
    0x00, 0xF8, 0xE0, 0x07, 0x44, 0x05, 0x50, 0x11,  // red / green
    0xFF, 0xFF, 0x1F, 0x00, 0x54, 0x51, 0x45, 0x15,  // white / blue
};

// Wraps kBc1Blocks in a DXT1 header: 8 x 4 is two 4 x 4 blocks across and one block row, so the
// data is 16 bytes.
std::vector<std::uint8_t> Bc1File() {
  return DdsBuilder(8, 4).FourCc(DdsFourCc('D', 'X', 'T', '1')).Data(kBc1Blocks).Bytes();
}

// RGB samples of a 3 x 2 picture and the RGBA the texture must hold.
const std::vector<std::uint8_t> kRgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
// Appends 255 after each RGB triple, so 18 samples of 3 x 2 become 24 bytes; rgb's size must be a
// multiple of 3.
std::vector<std::uint8_t> Opaque(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

// The same picture as a bottom-up 24-bit TGA (rows stored last first, pixels as B, G, R).
std::vector<std::uint8_t> TgaFile() {
  // Descriptor 0 makes this a bottom-up file, so top-down row 1 is written first.
  std::vector<std::uint8_t> file = image_fixture::TgaHeader(2, 3, 2, 24, 0);
  for (int row : {1, 0})
    for (int x = 0; x < 3; ++x) {
      // Row 1, column 0 points at kRgb[9], and the samples 100, 110, 120 are stored as 120, 110,
      // 100.
      const std::uint8_t* p = &kRgb[(row * 3 + x) * 3];
      file.insert(file.end(), {p[2], p[1], p[0]});
    }
  return file;
}

// An 8 x 8 picture whose 64 samples all equal value; the cases expect each texel to come back as
// that value on R, G and B with alpha 255.
std::vector<std::uint8_t> FlatGreyJpeg(std::uint8_t value) {
  return jpeg_fixture::Encode({8, 8, 1, 1, 1, 100}, std::vector<std::uint8_t>(64, value));
}

// The fixture owns the texture and view that CreateTextureFromFile fills, so each case can inspect
// them and then Reset.
class TextureFile : public graphics_test::DeviceTest {
 protected:
  TextureFile() : DeviceTest(platform::d3d11::Backend::Recording, 16, 16) {}

  void TearDown() override {
    // Reset runs before DeviceTest::TearDown so the view is released through a device that still
    // exists.
    Reset();
    DeviceTest::TearDown();
  }

  void Reset() {
    // std::exchange nulls the member while deleting it, so calling Reset twice, or with nothing
    // loaded, does nothing harmful.
    delete std::exchange(texture, nullptr);
    if (view) GraphicsDevice->ReleaseShaderResourceView(&view);
    view = nullptr;
  }

  bool Load(const std::string& path, bool defaultUsage = true, bool sRGB = false) {
    // The members are passed by address: a successful load replaces them, and the refusal test
    // checks that a failed one leaves them alone.
    return GraphicsDevice->CreateTextureFromFile(path, &texture, &view, defaultUsage, sRGB);
  }

  D3D11_TEXTURE2D_DESC Desc() const {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    return desc;
  }

  // Mip 0 without row padding.
  std::vector<std::uint8_t> Contents(std::size_t rowBytes, std::size_t rows) const {
    // Mip 0 rows are padded to pitch; only the first rowBytes of each row are copied. The loop
    // stops early when the read-back buffer is too short, so a short read gives a shorter vector
    // that fails the comparison instead of reading past the end.
    std::vector<std::uint8_t> bytes;
    UINT pitch = 0;
    EXPECT_TRUE(platform::d3d11::ReadSubresource(Dx11Object(texture), 0, bytes, pitch));
    std::vector<std::uint8_t> packed;
    for (std::size_t r = 0; r < rows && (r * pitch + rowBytes) <= bytes.size(); ++r)
      packed.insert(packed.end(), bytes.begin() + r * pitch, bytes.begin() + r * pitch + rowBytes);
    return packed;
  }

  Graphics::Texture2D_t* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
};

TEST_F(TextureFile, EachReaderByItsExtension) {
  const std::vector<std::uint8_t> png = image_fixture::MakePng({3, 2, PNG_COLOR_TYPE_RGB, 8}, kRgb);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
    DXGI_FORMAT format;
    UINT width, height;
    std::size_t rowBytes;
    std::vector<std::uint8_t> contents;
  };
  // The upper-case and mixed-case names show the reader is chosen regardless of extension case.
  // rowBytes is width x 4 for RGBA (3 x 4 = 12, 8 x 4 = 32) and 16 for one row of two BC1 blocks.
  const Case cases[] = {
      {"picture.png", png, DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 12, Opaque(kRgb)},
      {"PICTURE.PNG", png, DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 12, Opaque(kRgb)},
      {"picture.tga", TgaFile(), DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 12, Opaque(kRgb)},
      {"picture.jpg", FlatGreyJpeg(77), DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 32,
       Opaque(std::vector<std::uint8_t>(8 * 8 * 3, 77))},
      {"picture.Jpeg", FlatGreyJpeg(200), DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 32,
       Opaque(std::vector<std::uint8_t>(8 * 8 * 3, 200))},
      {"texture.dds", Bc1File(), DXGI_FORMAT_BC1_UNORM, 8, 4, 16, kBc1Blocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(image_test::WriteScratchFile(c.name, c.file)));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(view, nullptr);
    const D3D11_TEXTURE2D_DESC desc = Desc();
    EXPECT_EQ(desc.Width, c.width);
    EXPECT_EQ(desc.Height, c.height);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.ArraySize, 1u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE));
    // A BC1 row of blocks covers four pixel rows, so the 8 x 4 file has a single 16-byte row to
    // compare.
    EXPECT_EQ(Contents(c.rowBytes, c.format == DXGI_FORMAT_BC1_UNORM ? 1 : c.height), c.contents);
    Reset();
  }
}

TEST_F(TextureFile, UsageMattersForDdsOnlyAndSrgbPicksTheSrgbFormat) {
  const std::string dds = image_test::WriteScratchFile("flags.dds", Bc1File());
  const std::string png =
      image_test::WriteScratchFile("flags.png", image_fixture::MakePng({3, 2, PNG_COLOR_TYPE_RGB, 8}, kRgb));
  struct Case {
    std::string path;
    bool defaultUsage, sRGB;
    D3D11_USAGE usage;
    DXGI_FORMAT format;
  };
  // defaultUsage false gives an immutable texture only for DDS; the PNG stays default either way,
  // while sRGB switches both to the _SRGB format.
  const Case cases[] = {
      {dds, false, false, D3D11_USAGE_IMMUTABLE, DXGI_FORMAT_BC1_UNORM},
      {dds, true, true, D3D11_USAGE_DEFAULT, DXGI_FORMAT_BC1_UNORM_SRGB},
      {png, false, false, D3D11_USAGE_DEFAULT, DXGI_FORMAT_R8G8B8A8_UNORM},
      {png, true, true, D3D11_USAGE_DEFAULT, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.defaultUsage ? " default" : " immutable") + (c.sRGB ? " sRGB" : ""));
    ASSERT_TRUE(Load(c.path, c.defaultUsage, c.sRGB));
    EXPECT_EQ(Desc().Usage, c.usage);
    EXPECT_EQ(Desc().Format, c.format);
    Reset();
  }
}

TEST_F(TextureFile, NewTextureReplacesTheCallersOnes) {
  DdsBuilder cube(4, 4);
  // 4 x 4 RGBA is 64 bytes a face, so six faces need 6 x 64 bytes.
  cube.Rgba().Data(6 * 64);
  cube.header.caps2 = DdsCubeMap | DdsCubeMapAllFaces;
  const std::string png =
      image_test::WriteScratchFile("first.png", image_fixture::MakePng({3, 2, PNG_COLOR_TYPE_RGB, 8}, kRgb));
  // The list ends with the same PNG again, so replacing a texture with a fresh load of the same
  // file is checked too.
  for (const std::string& next : {image_test::WriteScratchFile("next.dds", Bc1File()),
                                  image_test::WriteScratchFile("cube.dds", cube.Bytes()), png}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(Load(png));
    // Our own references keep the first texture and view alive, so a new object cannot take their addresses,
    // and the counts show that the load gave up the caller's references.
    ID3D11Texture2D* first = Dx11Object(texture);
    ID3D11ShaderResourceView* firstView = view;
    // AddRef returns the new count. If the count was n, firstRefs is n + 1; the load gives up the
    // caller's reference (n), and our Release then returns n - 1, which is firstRefs - 2.
    const ULONG firstRefs = first->AddRef();
    const ULONG firstViewRefs = firstView->AddRef();
    ASSERT_TRUE(Load(next));
    EXPECT_NE(Dx11Object(texture), first);
    EXPECT_NE(view, firstView);
    EXPECT_EQ(first->Release(), firstRefs - 2);
    EXPECT_EQ(firstView->Release(), firstViewRefs - 2);
    Reset();
  }
  // A cube map is a two-dimensional texture of six faces.
  ASSERT_TRUE(Load(image_test::WriteScratchFile("cube.dds", cube.Bytes())));
  EXPECT_EQ(Desc().ArraySize, 6u);
}

TEST_F(TextureFile, RefusalsLeaveTheCallersTextureAndView) {
  namespace fs = std::filesystem;
  const std::vector<std::uint8_t> png = image_fixture::MakePng({3, 2, PNG_COLOR_TYPE_RGB, 8}, kRgb);
  fs::create_directories(image_test::ScratchDir() / "cache.d");
  // The dot is only in the folder name; the file name itself has no extension.
  const std::string folderDot = image_test::WriteScratchFile("cache.d/picture", png);

  DdsBuilder volume(4, 4, 1);
  // A 4 x 4 luminance volume marked 4 deep, given 64 bytes of data.
  volume.Masks(DdsLuminanceFlag, 8, 0xFF, 0, 0, 0).Data(64);
  volume.header.flags |= DdsVolumeFlag;
  volume.header.depth = 4;
  std::vector<std::uint8_t> progressive =
      jpeg_fixture::Encode({16, 16, 3, 2, 2, 80, 0, true}, jpeg_fixture::TestPicture(16, 16, 3));
  // Type 3 is a grey TGA: one 8-bit pixel of value 9.
  std::vector<std::uint8_t> greyTga = image_fixture::TgaHeader(3, 1, 1, 8, 0);
  greyTga.push_back(9);

  // Missing files, unknown or compound extensions, grey and 16-bit PNGs, grey TGA, progressive
  // JPEG, volume DDS and a DDS whose 100 bytes fall short of the 8 x 8 x 4 = 256 it needs.
  const std::string refused[] = {
      image_test::MissingScratchFile("missing.png"),
      image_test::MissingScratchFile("missing.dds"),
      image_test::MissingScratchFile("missing.jpg"),
      image_test::WriteScratchFile("archive.tar.gz", png),
      folderDot,
      image_test::WriteScratchFile("picture.bmp", png),
      image_test::WriteScratchFile("noextension", png),
      image_test::WriteScratchFile("grey.png", image_fixture::MakePng({2, 2, PNG_COLOR_TYPE_GRAY, 8}, {1, 2, 3, 4})),
      image_test::WriteScratchFile("deep.png",
                                   image_fixture::MakePng({1, 1, PNG_COLOR_TYPE_RGB, 16}, {1, 2, 3, 4, 5, 6})),
      image_test::WriteScratchFile("grey.tga", greyTga),
      image_test::WriteScratchFile("progressive.jpg", progressive),
      image_test::WriteScratchFile("volume.dds", volume.Bytes()),
      image_test::WriteScratchFile("short.dds", DdsBuilder(8, 8).Rgba().Data(100).Bytes()),
  };
  // A good load first, so each refusal is checked against a non-null texture and view rather than
  // nulls that would stay null anyway.
  ASSERT_TRUE(Load(image_test::WriteScratchFile("kept.png", png)));
  Graphics::Texture2D_t* kept = texture;
  ID3D11ShaderResourceView* keptView = view;
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Load(path));
    // Comparing pointers shows the caller's objects were neither replaced nor cleared.
    EXPECT_EQ(texture, kept);
    EXPECT_EQ(view, keptView);
  }
}

}  // namespace
