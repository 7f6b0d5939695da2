// Text objects made by the device: their R8 texture holds exactly the coverage pixels, updates reuse it while the
// box keeps its size, and drawn 1:1 on screen the text shows those pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/text/dx11_text.h"
#include "platform/d3d11_testing.h"
#include "tests/graphics/text/font_environment.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_check.h"

namespace {

using graphics_test::DeviceTest;
using platform::d3d11::Backend;

// The pixels the text object would upload now, from a processor-side twin with the same state.
std::vector<std::uint8_t> ExpectedPixels(const Graphics::Text_t& text) {
  // A processor-side copy: its Upload does nothing, and Pixels exposes Draw so the test can see
  // the bytes the device object should hold.
  struct Twin : FreeTypeText_t {
    using FreeTypeText_t::FreeTypeText_t;
    ID3D11ShaderResourceView** GetShaderResourceView() override { return nullptr; }
    bool Upload(Graphics::Device_t*, Graphics::DeviceContext_t*) override { return true; }
    std::vector<unsigned char> Pixels() { return Draw(); }
  };
  // Built with no given layout, so the copy lays out the text from the same box, size, text,
  // alignment and line limit.
  Twin twin(text.box, text.fontSize, text.text, text.hAlign, text.vAlign, text.truncate,
            SharedPointer<Graphics::TextLayout_t>(), text.maxLines);
  // Selection changes Draw's output without a new layout, so it has to be copied too.
  twin.selectionStart = text.selectionStart;
  twin.selectionEnd = text.selectionEnd;
  return twin.Pixels();
}

struct TextureContents {
  D3D11_TEXTURE2D_DESC desc{};
  std::vector<std::uint8_t> bytes;  // rows packed at the texture's width
};

// With no texture, the contents come back with a zeroed description and no bytes. Otherwise only
// the first Width bytes of each row are kept; with width 120 and pitch 128, that is bytes 0 to
// 119, then 128 to 247.
TextureContents ReadTexture(Dx11Text& text) {
  TextureContents contents;
  if (!text.texture) return contents;
  text.texture->GetDesc(&contents.desc);
  std::vector<std::uint8_t> raw;
  UINT pitch = 0;
  EXPECT_TRUE(platform::d3d11::ReadSubresource(Dx11Object(text.texture), 0, raw, pitch));
  for (UINT y = 0; y < contents.desc.Height; ++y)
    contents.bytes.insert(contents.bytes.end(), raw.begin() + y * pitch, raw.begin() + y * pitch + contents.desc.Width);
  return contents;
}

class TextTextureTest : public DeviceTest {
 protected:
  TextTextureTest() : DeviceTest(Backend::Recording, 320, 200) {}
  void SetUp() override {
    // Fonts are in place before the device fixture sets up.
    text_test::UseProgramFonts();
    DeviceTest::SetUp();
  }

  std::unique_ptr<Dx11Text> Make(const std::u32string& text, VECTOR2<unsigned, unsigned> box, int hAlign = 0,
                                 int vAlign = 0) {
    Graphics::Text_t* out = nullptr;
    // Size 16, no truncation, no given layout and no line limit, matching the processor tests'
    // defaults.
    GraphicsDevice->CreateText(&out, box, 16, text, hAlign, vAlign, false, SharedPointer<Graphics::TextLayout_t>(), 0);
    // The unique_ptr takes ownership of the created text and treats it as a Dx11Text.
    return std::unique_ptr<Dx11Text>(static_cast<Dx11Text*>(out));
  }
};

TEST_F(TextTextureTest, NewTextHasAnR8TextureOfItsPixels) {
  std::unique_ptr<Dx11Text> text = Make(U"Texture \u2B9E", {120, 30}, 1, 1);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(*text->GetShaderResourceView(), nullptr);
  const TextureContents contents = ReadTexture(*text);
  EXPECT_EQ(contents.desc.Width, 120u);
  EXPECT_EQ(contents.desc.Height, 30u);
  EXPECT_EQ(contents.desc.Format, DXGI_FORMAT_R8_UNORM);
  EXPECT_EQ(contents.desc.MipLevels, 1u);
  EXPECT_EQ(contents.desc.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE));
  EXPECT_EQ(contents.bytes, ExpectedPixels(*text));
  std::size_t ink = 0;
  for (std::uint8_t value : contents.bytes) ink += value != 0;
  EXPECT_GT(ink, 50u);
}

TEST_F(TextTextureTest, SelectionUpdateRewritesTheSameTexture) {
  std::unique_ptr<Dx11Text> text = Make(U"Select", {80, 30});
  Graphics::Texture2D_t* texture = text->texture;
  const std::vector<std::uint8_t> before = ReadTexture(*text).bytes;
  // Drains the calls recorded during creation, so the next drain holds only what Update issued.
  platform::d3d11::TakeRecordedCalls(static_cast<Dx11DeviceContext_t*>(GraphicsContext)->object);

  text->selectionStart = 0;
  text->selectionEnd = 5;
  text->Update(GraphicsDevice, GraphicsContext);
  EXPECT_EQ(text->texture, texture) << "the texture of the same box is updated in place";
  const auto calls = platform::d3d11::TakeRecordedCalls(static_cast<Dx11DeviceContext_t*>(GraphicsContext)->object);
  // A single UpdateSubresource shows that the texture was rewritten in place and not recreated.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, platform::d3d11::Call::UpdateSubresource);
  const std::vector<std::uint8_t> after = ReadTexture(*text).bytes;
  EXPECT_EQ(after, ExpectedPixels(*text));
  EXPECT_NE(after, before);
}

TEST_F(TextTextureTest, ChangedBoxGetsANewTextureOfItsSize) {
  struct BoxCase {
    VECTOR2<unsigned, unsigned> from, to;
  };
  const BoxCase cases[] = {
      {{100, 30}, {60, 20}}, {{60, 20}, {140, 40}}, {{100, 30}, {101, 30}}, {{100, 30}, {100, 12}}};
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.x << "x" << c.from.y << " -> " << c.to.x << "x" << c.to.y);
    std::unique_ptr<Dx11Text> text = Make(U"Resize me", c.from);
    text->box = c.to;
    text->Update(GraphicsDevice, GraphicsContext);
    const TextureContents contents = ReadTexture(*text);
    EXPECT_EQ(contents.desc.Width, c.to.x);
    EXPECT_EQ(contents.desc.Height, c.to.y);
    EXPECT_EQ(contents.bytes, ExpectedPixels(*text));
    EXPECT_NE(*text->GetShaderResourceView(), nullptr);
  }
}

TEST_F(TextTextureTest, EmptyBoxLeavesNoView) {
  std::unique_ptr<Dx11Text> text = Make(U"nothing", {0, 20});
  EXPECT_EQ(*text->GetShaderResourceView(), nullptr);
  // With a zero-width box there is nothing to upload, so Upload fails and no view exists.
  EXPECT_FALSE(text->Upload(GraphicsDevice, GraphicsContext));
  // Given room again, it has a texture again.
  text->box = VECTOR2<unsigned, unsigned>(70, 20);
  text->Update(GraphicsDevice, GraphicsContext);
  EXPECT_NE(*text->GetShaderResourceView(), nullptr);
}

TEST_F(TextTextureTest, DeviceMakesLayoutsAtTheFontsPixelSize) {
  SetFontScaleWindowHeight(500);
  SharedPointer<Graphics::TextLayout_t> layout;
  GraphicsDevice->CreateTextLayout(&layout, 1000, U"scaled", FontSize_t(24, 1));
  ASSERT_TRUE(layout);
  EXPECT_EQ(static_cast<FreeTypeTextLayout_t*>(layout.Get())->SizePx(), 10);

  bool truncated = false;
  // A 60-wide layout limited to one line must cut the six words and report that it did.
  GraphicsDevice->CreateTextLayoutMaxLines(&layout, 60, U"one two three four five six", FontSize_t(16), 1, &truncated);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(truncated);
  std::uint32_t lines = 0;
  layout->GetLineMetrics(nullptr, 0, &lines);
  EXPECT_EQ(lines, 1u);

  // A non-null sentinel shows that CreateTextMultiColor actively writes nullptr and does not just
  // leave the pointer unchanged.
  Graphics::Text_t* other = reinterpret_cast<Graphics::Text_t*>(1);
  GraphicsDevice->CreateTextMultiColor(&other, {10, 10}, 16, U"x", 0, 0, false, {}, 0);
  EXPECT_EQ(other, nullptr) << "multi-colour text is not offered";
}

// On screen: the text texture drawn 1:1 in white over black shows its coverage in every pixel.
class TextOnScreenTest : public DeviceTest {
 protected:
  static constexpr int kWidth = 101, kHeight = 41;
  TextOnScreenTest() : DeviceTest(Backend::Offscreen, kWidth, kHeight) {}
  void SetUp() override {
    text_test::UseProgramFonts();
    DeviceTest::SetUp();
  }
};

TEST_F(TextOnScreenTest, DrawnTextMatchesItsTexture) {
  graphics_test::QuadRenderer renderer;
  ASSERT_TRUE(renderer.ok());
  Graphics::Text_t* out = nullptr;
  GraphicsDevice->CreateText(&out, {83, 27}, 18, U"Draw \u4E2D\u2B9C", 1, 1, false, {}, 0);
  std::unique_ptr<Dx11Text> text(static_cast<Dx11Text*>(out));
  // An inclusive range of one character, index 5, which is the Han character after "Draw ".
  text->selectionStart = 5;
  text->selectionEnd = 5;
  text->Update(GraphicsDevice, GraphicsContext);
  const std::vector<std::uint8_t> coverage = ReadTexture(*text).bytes;
  ASSERT_EQ(coverage.size(), 83u * 27u);

  // The offset leaves a black margin on every side of the 83 x 27 text inside the 101 x 41 target.
  const int left = 7, top = 5;
  renderer.BeginFrame({0, 0, kWidth, kHeight});
  renderer.Draw(left, top, 83, 27, "text_PS", {1, 1, 1, 1}, {0, 0, 0, 0}, *text->GetShaderResourceView());
  const graphics_test::Image image = graphics_test::ReadBack(GraphicsSwapChain);
  ASSERT_EQ(image.width, static_cast<UINT>(kWidth));
  EXPECT_TRUE(graphics_test::Matches(
      image,
      [&](UINT x, UINT y) -> graphics_test::Pixel {
        // Outside the text rectangle the screen stays opaque black. Inside, each channel, alpha
        // included, equals the texture's coverage byte at the same offset.
        if (!graphics_test::Inside(x, y, left, top, left + 83, top + 27)) return {0, 0, 0, 255};
        const int c = coverage[(y - top) * 83 + (x - left)];
        return {c, c, c, c};
      },
      1));
}

}  // namespace
