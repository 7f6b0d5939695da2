// The text control: its text object follows the control's size and text, the layout pass measures it, the shadow
// grows its quad, and on screen it shows its texture (and its shadow around it).
#include "interface/interface_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graphics/text/dx11_text.h"
#include "graphics/text/text.h"
#include "graphics/text/text_layout.h"
#include "interface/interface.h"
#include "interface/render.h"
#include "platform/d3d11_testing.h"
#include "tests/graphics/text/font_environment.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_check.h"

namespace {

using graphics_test::DeviceTest;
using platform::d3d11::Backend;
using Point = VECTOR2<int, int>;
using Box = VECTOR2<unsigned, unsigned>;
using Colour = VECTOR4<float, float, float, float>;

// The opaque white colour every control in these tests is drawn with.
const VECTOR4<float, float, float, float> kWhite{1, 1, 1, 1};

// A position x, y in pixels, taken from the start corner inside the parent, with no margin.
InterfacePosition_t At(int x, int y) {
  return InterfacePosition_t(x, y, 1, Pixels, Pixels, 0, Start, Start, InsideParent, {0, 0}, InterfaceMargin_t());
}
// The width follows the text up to 1000 pixels, matching the wrap width Measured uses in the
// expectations.
InterfaceSize_t FitText() { return InterfaceSize_t(1000, 0, FitTextWidth(Pixels), TextHeight); }
// A box of w by h pixels that does not follow the text.
InterfaceSize_t Fixed(int w, int h) { return InterfaceSize_t(w, h, Pixels, Pixels); }

// The size the layout itself reports, used as the expected control size at the same wrap width and
// font size.
VECTOR2<int, int> Measured(const std::u32string& text, int wrap, std::uint16_t size) {
  FreeTypeTextLayout_t layout(text, wrap, size);
  std::int32_t out[2];
  layout.GetSize(out);
  return {out[0], out[1]};
}

// Starts from an interface without roots in a window of the device's size, with the renderer made for it.
class TextControlTest : public DeviceTest {
 protected:
  // By default the device records calls instead of drawing, in a window of 1000 by 500.
  TextControlTest(Backend backend = Backend::Recording, int width = 1000, int height = 500)
      : DeviceTest(backend, width, height) {}

  // The fonts come first, before the device is set up; interface state is global, so it is cleared
  // here and in TearDown, keeping one test's roots and queued renders out of the next.
  void SetUp() override {
    text_test::UseProgramFonts();
    DeviceTest::SetUp();
    ResetInterface();
    Interface::windowSize = WindowSize_t{size_.x, size_.y};
    Interface::FullWindowRect = {0, 0, size_.x, size_.y};
    ASSERT_TRUE(CreateQuadIndexBuffer());
    ASSERT_TRUE(InitializeInterfaceRenderer(ProjectionMatrix));
  }
  void TearDown() override {
    ResetInterface();
    DeviceTest::TearDown();
  }
  // Restores the interface's globals to their defaults: no roots, nothing deferred or pending,
  // direct mode, and a 1000 by 500 full-window rect.
  static void ResetInterface() {
    Interface::RootObjects.clear();
    Interface::DeferredRootOperations.clear();
    Interface::PendingReleases.clear();
    Interface::RootObjectsDirectMode = true;
    Interface::windowSize = WindowSize_t();
    Interface::FullWindowRect = {0, 0, 1000, 500};
    RenderQueue.clear();
  }

  // The text arrives as a std::string and is compared as UTF-32 later, so the control's conversion
  // is part of every test; the font size defaults to 16.
  SharedPointer<InterfaceText> AddText(const std::string& text, const InterfaceSize_t& size,
                                       const InterfacePosition_t& position, std::uint16_t font = 16) {
    SharedPointer<InterfaceText> object(new InterfaceText(GraphicsDevice, nullptr, nullptr, size, position, text,
                                                          FontSize_t(font), kWhite, 0, 0, false,
                                                          SharedPointer<Graphics::TextLayout_t>()));
    // As a root, the control is reached by UpdateLayout and Render.
    Interface::AddRootObject(object);
    return object;
  }

  // The frame's set-up before the interface draws: clear, fixed states, viewport and target.
  void BeginFrame() {
    // The clear is opaque black, which is the colour the on-screen checks expect outside the text.
    const float clear[4] = {0, 0, 0, 1};
    GraphicsContext->ClearRenderTargetView(BackBufferView, clear);
    GraphicsContext->OMSetDepthStencilState(DepthStencilStateTable[0], 0);
    GraphicsContext->RSSetState(RasterizerStateTable[3]);
    const float factor[4] = {1, 1, 1, 1};
    GraphicsContext->OMSetBlendState(BlendStateTable[2], factor, 0xFFFFFFFF);
    const D3D11_VIEWPORT viewport = {0, 0, static_cast<float>(size_.x), static_cast<float>(size_.y), 0, 1};
    GraphicsContext->RSSetViewports(1, &viewport);
    GraphicsContext->OMSetRenderTargets(1, &BackBufferView, nullptr);
  }

  // The native context that the call record is kept against.
  ID3D11DeviceContext* Raw() const { return static_cast<Dx11DeviceContext_t*>(GraphicsContext)->object; }

  // The texture coordinates of the quad's first (top-left) and third (bottom-right) vertex.
  static std::array<float, 4> QuadUv(InterfaceText& text) {
    std::vector<std::uint8_t> bytes;
    UINT pitch = 0;
    // The vertex buffer is read back; if it holds fewer than four vertices, zeros come back and
    // the comparisons fail.
    EXPECT_TRUE(platform::d3d11::ReadSubresource(text.rect.vertexBuffer, 0, bytes, pitch));
    std::array<float, 4> uv{};
    if (bytes.size() < 4 * sizeof(InterfaceVertex_t)) return uv;
    InterfaceVertex_t vertices[4];
    std::memcpy(vertices, bytes.data(), sizeof(vertices));
    return {vertices[0].u, vertices[0].v, vertices[2].u, vertices[2].v};
  }
};

TEST_F(TextControlTest, ConstructionMeasuresTheTextAndMakesItsTextObject) {
  SharedPointer<InterfaceText> text = AddText("Hello there", FitText(), At(10, 20));
  // A control that fits its text is exactly as large as the layout measures it.
  EXPECT_EQ(text->pixelSize, Measured(U"Hello there", 1000, 16));
  EXPECT_EQ(text->pixelPosition, Point(10, 20));
  ASSERT_NE(text->textObject, nullptr);
  EXPECT_EQ(text->textObject->text, U"Hello there");
  // The text object's box is the control's pixel size.
  EXPECT_EQ(text->textObject->box, Box(text->pixelSize.x, text->pixelSize.y));
  EXPECT_EQ(text->textObject->fontSize, 16.0f);
  EXPECT_NE(*text->textObject->GetShaderResourceView(), nullptr);
  EXPECT_TRUE(text->clickThrough);
  EXPECT_EQ(text->GetType(), 1);
  EXPECT_EQ(text->GetRenderType(), ERenderType::Text);
  EXPECT_EQ(text->rect.pixelPosition, text->pixelPosition);
  EXPECT_EQ(text->rect.pixelSize, text->pixelSize);
  // Without a shadow, the quad shows the whole texture once: 0,0 to 1,1.
  EXPECT_EQ(QuadUv(*text), (std::array<float, 4>{0, 0, 1, 1}));

  // The font scaled with the window: 24 at a window of 500 pixels is 10 pixels.
  SharedPointer<InterfaceText> scaled(new InterfaceText(GraphicsDevice, nullptr, nullptr, FitText(), At(0, 0), U"x",
                                                        FontSize_t(24, 1), kWhite, 0, 0, false, {}));
  // The control passes the scaled size on: 24 at a window of 500 is 10.
  EXPECT_EQ(scaled->textObject->fontSize, 10.0f);
}

TEST_F(TextControlTest, SameTextChangesNothing) {
  SharedPointer<InterfaceText> text = AddText("Same", FitText(), At(0, 0));
  Interface::UpdateLayout();
  SharedPointer<Graphics::TextLayout_t> layout = text->textObject->GetLayout();
  // This drains the call record, so the empty check below sees only what SetText did.
  platform::d3d11::TakeRecordedCalls(Raw());
  text->SetText(GraphicsDevice, GraphicsContext, U"Same");
  EXPECT_FALSE(text->textChanged);
  EXPECT_FALSE(text->HasLayoutChanged());
  // The same layout object is kept, not just an equal one.
  EXPECT_EQ(text->textObject->GetLayout().Get(), layout.Get());
  EXPECT_TRUE(platform::d3d11::TakeRecordedCalls(Raw()).empty()) << "no new pixels";
}

TEST_F(TextControlTest, TextSizedControlFollowsItsTextInTheNextLayoutPass) {
  SharedPointer<InterfaceText> text = AddText("Short", FitText(), At(5, 5));
  const VECTOR2<int, int> shortSize = text->pixelSize;

  // SetText only marks the layout changed; the size follows in the next UpdateLayout.
  text->SetText(GraphicsDevice, GraphicsContext, U"A considerably longer text");
  EXPECT_TRUE(text->HasLayoutChanged());
  Interface::UpdateLayout();
  EXPECT_FALSE(text->HasLayoutChanged());
  EXPECT_EQ(text->pixelSize, Measured(U"A considerably longer text", 1000, 16));
  EXPECT_GT(text->pixelSize.x, shortSize.x);
  EXPECT_EQ(text->textObject->box, Box(text->pixelSize.x, text->pixelSize.y));
  EXPECT_EQ(text->rect.pixelSize, text->pixelSize);

  // Shrinking back gives the first size again, so the measurement is redone, not only grown.
  text->SetText(GraphicsDevice, GraphicsContext, U"Short");
  Interface::UpdateLayout();
  EXPECT_EQ(text->pixelSize, shortSize);
  EXPECT_EQ(text->textObject->box, Box(shortSize.x, shortSize.y));
}

TEST_F(TextControlTest, FixedSizeControlRewrapsInItsBox) {
  // The box stays 120 by 100, so the longer text must wrap inside 120 pixels.
  SharedPointer<InterfaceText> text = AddText("one line", Fixed(120, 100), At(0, 0));
  text->SetText(GraphicsDevice, GraphicsContext, U"several words that need more than one line here");
  Interface::UpdateLayout();
  EXPECT_EQ(text->pixelSize, Point(120, 100));
  EXPECT_EQ(text->textObject->box, Box(120, 100));
  std::uint32_t lines = 0;
  text->textObject->GetLayout()->GetLineMetrics(nullptr, 0, &lines);
  EXPECT_GT(lines, 1u);
}

TEST_F(TextControlTest, ResizedControlGetsATextObjectOfItsNewSize) {
  SharedPointer<InterfaceText> text = AddText("Resize", Fixed(100, 30), At(0, 0));
  // The new size reaches the text object only through UpdateLayout; its texture is remade at 60 by
  // 25 and the text is kept.
  text->SetSize(Fixed(60, 25));
  Interface::UpdateLayout();
  EXPECT_EQ(text->textObject->box, Box(60, 25));
  EXPECT_EQ(text->textObject->text, U"Resize");
  D3D11_TEXTURE2D_DESC desc{};
  static_cast<Dx11Text*>(text->textObject)->texture->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 60u);
  EXPECT_EQ(desc.Height, 25u);
}

TEST_F(TextControlTest, ShadowSizeIsKeptWithinOneToSeven) {
  struct ShadowCase {
    float requested, kept;
  };
  // Sizes below 1, except exactly 0, become 1; sizes above 7 become 7; NaN becomes 1; 0 turns the
  // shadow off.
  const ShadowCase cases[] = {
      {0.5f, 1}, {-3, 1}, {9, 7}, {2.5f, 2.5f}, {1, 1}, {7, 7}, {std::numeric_limits<float>::quiet_NaN(), 1}, {0, 0}};
  for (const ShadowCase& c : cases) {
    // A fresh control for each case, so no earlier shadow affects the result.
    SharedPointer<InterfaceText> text = AddText("Shadow", FitText(), At(50, 50));
    text->SetShadow(GraphicsDevice, GraphicsContext, {0, 0, 0, 1}, c.requested);
    EXPECT_EQ(text->shadowSize, c.kept) << c.requested;
    EXPECT_TRUE(std::isfinite(text->shadowScale)) << c.requested;
    // The scale is 1/(size−1) above 1 and 0 otherwise: 2.5 gives 1/1.5, and 1 gives 0 instead of a
    // division by zero.
    EXPECT_EQ(text->shadowScale, c.kept > 1 ? 1 / (c.kept - 1) : 0.0f) << c.requested;
    EXPECT_EQ(text->GetRenderType(), c.kept != 0 ? ERenderType::TextShadow : ERenderType::Text) << c.requested;
  }
}

TEST_F(TextControlTest, SameShadowSizeAgainOnlyTakesTheColour) {
  SharedPointer<InterfaceText> text = AddText("Shadow", FitText(), At(50, 50));
  // The first call sets the size, so the second only differs in colour.
  text->SetShadow(GraphicsDevice, GraphicsContext, {0, 0, 0, 1}, 4);
  platform::d3d11::TakeRecordedCalls(Raw());
  text->SetShadow(GraphicsDevice, GraphicsContext, {1, 0, 0, 1}, 4);
  EXPECT_EQ(text->shadowColour, Colour(1, 0, 0, 1));
  EXPECT_TRUE(platform::d3d11::TakeRecordedCalls(Raw()).empty()) << "the quad stays as it is";
}

TEST_F(TextControlTest, ShadowGrowsTheQuadAndKeepsTheTextsScale) {
  SharedPointer<InterfaceText> text = AddText("Shadow", Fixed(90, 30), At(50, 60));
  // A shadow of 2.5 grows the quad by 3 on each side: 50 − 3 = 47 and 90 + 6 = 96.
  text->SetShadow(GraphicsDevice, GraphicsContext, {0, 0, 0, 1}, 2.5f);
  EXPECT_EQ(text->rect.pixelPosition, Point(47, 57));
  EXPECT_EQ(text->rect.pixelSize, Point(96, 36));
  const std::array<float, 4> uv = QuadUv(*text);
  // The texture coordinates reach 3/90 past each edge, so 96 pixels of quad still show the texture
  // at one texel per pixel.
  EXPECT_FLOAT_EQ(uv[0], -3.0f / 90);
  EXPECT_FLOAT_EQ(uv[1], -3.0f / 30);
  EXPECT_FLOAT_EQ(uv[2], 1 + 3.0f / 90);
  EXPECT_FLOAT_EQ(uv[3], 1 + 3.0f / 30);

  // Moving keeps the growth; removing the shadow takes it back.
  text->SetPosition(At(20, 10));
  // The growth is applied again at the new position: 20 − 3 = 17.
  Interface::UpdateLayout();
  EXPECT_EQ(text->rect.pixelPosition, Point(17, 7));
  // Size 0 takes the growth back, along with the plain 0 to 1 texture coordinates.
  text->SetShadow(GraphicsDevice, GraphicsContext, {0, 0, 0, 1}, 0);
  EXPECT_EQ(text->rect.pixelPosition, Point(20, 10));
  EXPECT_EQ(text->rect.pixelSize, Point(90, 30));
  EXPECT_EQ(QuadUv(*text), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST_F(TextControlTest, EmptyControlWithAShadowHasFiniteCoordinates) {
  // A 0 by 0 box would make the reach past the edge a division by zero; the coordinates must stay
  // finite while the quad grows to 0 + 2×3 = 6.
  SharedPointer<InterfaceText> text = AddText("Nothing", Fixed(0, 0), At(10, 10));
  text->SetShadow(GraphicsDevice, GraphicsContext, {0, 0, 0, 1}, 3);
  for (float value : QuadUv(*text)) EXPECT_TRUE(std::isfinite(value));
  EXPECT_EQ(text->rect.pixelSize, Point(6, 6));
}

TEST_F(TextControlTest, RenderDrawsTheTextObjectsView) {
  SharedPointer<InterfaceText> text = AddText("Draw me", FitText(), At(30, 40));
  BeginFrame();
  // This drains calls made before the render, so only the interface's draws are counted.
  platform::d3d11::TakeRecordedCalls(Raw());
  Interface::Render(GraphicsContext);
  std::vector<std::shared_ptr<const platform::d3d11::DrawRecord>> draws;
  for (const auto& call : platform::d3d11::TakeRecordedCalls(Raw()))
    if (call.draw) draws.push_back(call.draw);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0]->drawn);
  EXPECT_EQ(draws[0]->pixelShaderName, "text_PS");
  EXPECT_EQ(draws[0]->psResources[0], *text->textObject->GetShaderResourceView());
  // One quad drawn as two triangles from its four vertices.
  EXPECT_EQ(draws[0]->vertices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));

  // With a shadow the control still draws once, but with the shadow shader.
  text->SetShadow(GraphicsDevice, GraphicsContext, {0, 0, 0, 1}, 4);
  Interface::Render(GraphicsContext);
  draws.clear();
  for (const auto& call : platform::d3d11::TakeRecordedCalls(Raw()))
    if (call.draw) draws.push_back(call.draw);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->pixelShaderName, "text_shadow_PS");
}

// On screen, through the interface renderer.
class TextControlOnScreenTest : public TextControlTest {
 protected:
  // An odd size, so the rows of the read-back image are not a round width.
  static constexpr int kWidth = 181, kHeight = 71;
  // The offscreen backend draws real pixels that can be read back.
  TextControlOnScreenTest() : TextControlTest(Backend::Offscreen, kWidth, kHeight) {}

  graphics_test::Image DrawFrame() {
    BeginFrame();
    Interface::Render(GraphicsContext);
    return graphics_test::ReadBack(GraphicsSwapChain);
  }

  // The texture's rows are padded to pitch; only box.x bytes of each row are copied, giving box.x
  // × box.y coverage values.
  static std::vector<std::uint8_t> Coverage(InterfaceText& text) {
    std::vector<std::uint8_t> raw, packed;
    UINT pitch = 0;
    auto* texture = static_cast<Dx11Text*>(text.textObject)->texture;
    EXPECT_TRUE(platform::d3d11::ReadSubresource(Dx11Object(texture), 0, raw, pitch));
    for (unsigned y = 0; y < text.textObject->box.y; ++y)
      packed.insert(packed.end(), raw.begin() + y * pitch, raw.begin() + y * pitch + text.textObject->box.x);
    return packed;
  }
};

TEST_F(TextControlOnScreenTest, TextShowsItsTextureOneToOne) {
  // Size 21 and UTF-8 escapes in the text, so fallback fonts and the control's string conversion
  // are part of what is drawn.
  SharedPointer<InterfaceText> text = AddText("Screen \xE4\xB8\xAD\xE2\xAE\x9E", FitText(), At(13, 9), 21);
  const std::vector<std::uint8_t> coverage = Coverage(*text);
  const int w = text->pixelSize.x, h = text->pixelSize.y;
  const graphics_test::Image image = DrawFrame();
  EXPECT_TRUE(graphics_test::Matches(
      image,
      [&](UINT x, UINT y) -> graphics_test::Pixel {
        // The expected pixel: opaque black outside the control's box.
        if (!graphics_test::Inside(x, y, 13, 9, 13 + w, 9 + h)) return {0, 0, 0, 255};
        const int c = coverage[(y - 9) * w + (x - 13)];
        // Inside the box, white text at coverage c gives c in every channel and in alpha; the
        // tolerance is 1.
        return {c, c, c, c};
      },
      1));
}

TEST_F(TextControlOnScreenTest, ShadowReachesItsSizeOutsideTheBox) {
  SharedPointer<InterfaceText> text = AddText("WM", FitText(), At(40, 20), 28);
  // With the text's own alpha at 0, only the shadow lights pixels.
  text->colour = {0, 0, 0, 0};  // the shadow alone
  text->SetShadow(GraphicsDevice, GraphicsContext, {1, 1, 1, 1}, 4);
  const int left = 40, top = 20, right = 40 + text->pixelSize.x, bottom = 20 + text->pixelSize.y;
  const graphics_test::Image image = DrawFrame();
  int farthest = 0;  // the largest distance from the box of a lit pixel outside it
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      if (image.At(x, y)[0] == 0 || graphics_test::Inside(x, y, left, top, right, bottom)) continue;
      // The distance from the box along each axis, 0 when the pixel is level with the box: a pixel
      // at x = 37 left of left = 40 has dx = 3.
      const int dx = std::max({left - static_cast<int>(x), static_cast<int>(x) - (right - 1), 0});
      const int dy = std::max({top - static_cast<int>(y), static_cast<int>(y) - (bottom - 1), 0});
      farthest = std::max({farthest, dx, dy});
    }
  }
  // A size-4 shadow must reach 3 or 4 pixels out.
  EXPECT_GE(farthest, 3) << "the shadow spreads beyond the text's own box";
  EXPECT_LE(farthest, 4) << "and no farther than its size";
}

}  // namespace
