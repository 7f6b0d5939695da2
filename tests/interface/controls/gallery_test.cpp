// A gallery of every control drawn by the offscreen OpenGL back end, checked at probe pixels and saved as a PNG
// (VORNAK_CONTROLS_GALLERY, in the build folder) for a person to look at.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "graphics/direct3d.h"
#include "tests/support/image_check.h"

#include "controls_fixture.h"

namespace controls_test {
namespace {

using Rgb = std::array<int, 3>;

constexpr int kWidth = 360, kHeight = 240;
const Rgb kGrey{40, 40, 40};

Colour Bytes(int r, int g, int b, int a = 255) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
          static_cast<float>(a) / 255.0f};
}

// Straight alpha blending of a white overlay of alpha a (0..255) over v.
int WhiteOver(int v, int a) { return v + (255 - v) * a / 255; }

class Gallery : public ControlsTest {
 protected:
  Gallery() : ControlsTest(platform::d3d11::Backend::Offscreen, kWidth, kHeight) {}

  void ReleaseObjects() override { objects.clear(); }

  template <class T>
  T* Keep(SharedPointer<T> object) {
    objects.push_back(object);
    return object.Get();
  }

  ::testing::AssertionResult At(const graphics_test::Image& image, int x, int y, Rgb want, int tolerance = 1) {
    const graphics_test::Pixel got = image.At(static_cast<UINT>(x), static_cast<UINT>(y));
    for (int c = 0; c < 3; ++c)
      if (std::abs(got[c] - want[c]) > tolerance)
        return ::testing::AssertionFailure() << "(" << x << "," << y << ") is " << got[0] << "," << got[1] << ","
                                             << got[2] << " instead of " << want[0] << "," << want[1] << ","
                                             << want[2];
    return ::testing::AssertionSuccess();
  }

  // Pixels of the rectangle clearly brighter than the background colour in every channel (light text ink).
  static int Inked(const graphics_test::Image& image, int left, int top, int right, int bottom, Rgb background) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const graphics_test::Pixel p = image.At(static_cast<UINT>(x), static_cast<UINT>(y));
        bool ink = true;
        for (int c = 0; c < 3; ++c) ink = ink && p[c] >= std::min(background[c] + 80, 250);
        count += ink;
      }
    return count;
  }

  std::vector<SharedPointer<InterfaceObject>> objects;
};

TEST_F(Gallery, EveryControlDrawsWhereItIsLaidOut) {
  const std::string quadrants = image_test::WriteScratchFile(
      "gallery_quadrants.png", QuadrantPng(4, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}));
  const std::string orange = image_test::WriteScratchFile("gallery_orange.dds", SolidDds(4, {255, 128, 0, 255}));
  const std::string checked = image_test::WriteScratchFile("gallery_checked.png",
                                                           QuadrantPng(2, {{0, 200, 200}, {0, 200, 200},
                                                                           {0, 200, 200}, {0, 200, 200}}));

  // The panel behind everything.
  Add(new InterfaceColorRect(GraphicsDevice, Root(), nullptr, PixelSize(kWidth, kHeight), Place(0, 0, 1),
                             Bytes(kGrey[0], kGrey[1], kGrey[2])));

  // Row 1: a colour rectangle, a PNG and a DDS texture, a progress bar at one half.
  Add(new InterfaceColorRect(GraphicsDevice, Root(), nullptr, PixelSize(40, 30), Place(10, 10, 2),
                             Bytes(220, 30, 30)));
  Add(new InterfaceTexture(GraphicsDevice, Root(), nullptr, PixelSize(40, 40), Place(60, 10, 2), LoadTexture(quadrants),
                           0, {0, 0}, {1, 1}, 1.0f));
  Add(new InterfaceTexture(GraphicsDevice, Root(), nullptr, PixelSize(20, 20), Place(110, 10, 2), LoadTexture(orange),
                           0, {0, 0}, {1, 1}, 1.0f));
  ProgressBarWithColors* bar = Add(new ProgressBarWithColors(GraphicsDevice, Root(), nullptr, PixelSize(100, 10),
                                                             Place(140, 15, 2), Bytes(20, 20, 120),
                                                             Bytes(40, 200, 40), 0.0f)).Get();
  bar->SetProgress(GraphicsContext, 0.5f);

  // Row 2: a colour button with a label, a selected one, a texture button.
  ColorButton* okButton = Keep(Add(new ColorButton(
      GraphicsDevice, Root(), nullptr, PixelSize(60, 24), Place(10, 60, 2), kWhite, kWhite, kWhite,
      Bytes(80, 80, 160), Bytes(60, 60, 120), Bytes(100, 100, 200), true, false, {}, kBlack, Bytes(200, 160, 0),
      false, {0, 0, 0, 0})));
  okButton->AddText(GraphicsDevice, PixelSize(60, 24), Place(0, 0), std::string("OK"), FontSize_t(16), {});
  ColorButton* chosen = Keep(Add(new ColorButton(
      GraphicsDevice, Root(), nullptr, PixelSize(60, 24), Place(80, 60, 2), kWhite, kWhite, kWhite,
      Bytes(80, 80, 160), Bytes(60, 60, 120), Bytes(100, 100, 200), true, false, {}, kBlack, Bytes(200, 160, 0),
      false, {0, 0, 0, 0})));
  chosen->Click();
  ButtonStyle_t checkBox;
  checkBox.size = PixelSize(24, 24);
  checkBox.texture = {checked, checked, checked, checked};
  Keep(Add(new TextureButton(GraphicsDevice, Root(), nullptr, Place(150, 60, 2), checkBox)));

  // Row 3: a list with its bar, and a plain scroll box scrolled by 30 pixels that clips its two children.
  ScrollBoxWithBars* list = Keep(Add(new ScrollBoxWithBars(
      GraphicsDevice, Root(), nullptr, PixelSize(120, 80), Place(10, 100, 2), kRed, kRed, kRed, kRed, 10.0, 0.0,
      false, InterfaceMargin_t(), {}, {}, {})));
  for (int i = 0; i < 6; ++i) {
    SharedPointer<InterfaceObject> row(new InterfaceColorRect(GraphicsDevice, list, nullptr, PixelSize(100, 28),
                                                              Place(0, 30 * i), i % 2 ? Bytes(90, 0, 90)
                                                                                      : Bytes(0, 90, 90)));
    list->AddChild(row);
  }
  ScrollBox* box = Keep(Add(new ScrollBox(GraphicsDevice, Root(), nullptr, PixelSize(80, 40), Place(150, 100, 2))));
  SharedPointer<InterfaceObject> red(
      new InterfaceColorRect(GraphicsDevice, box, nullptr, PixelSize(80, 50), Place(0, 0), Bytes(220, 30, 30)));
  SharedPointer<InterfaceObject> green(
      new InterfaceColorRect(GraphicsDevice, box, nullptr, PixelSize(80, 50), Place(0, 50), Bytes(40, 200, 40)));
  box->AddChild(red);
  box->AddChild(green);
  box->ScrollBy({0, -30});

  // Row 4: a focused text area with its caret, and a password field.
  InterfaceTextArea* name = Keep(Add(new InterfaceTextArea(
      GraphicsDevice, Root(), nullptr, PixelSize(160, 24), Place(150, 160, 2), 30, FontSize_t(16),
      InterfaceMargin_t(0.0f, Pixels, 4.0f, Pixels), 0, U"Hello", Bytes(20, 20, 60), false, 0)));
  InterfaceTextArea* password = Keep(Add(new InterfaceTextArea(
      GraphicsDevice, Root(), nullptr, PixelSize(160, 24), Place(150, 200, 2), 30, FontSize_t(16),
      InterfaceMargin_t(0.0f, Pixels, 4.0f, Pixels), 0, U"abcd", Bytes(20, 20, 60), true, 0)));
  name->FocusAtEnd();
  FakeMilliseconds = 100;  // in the caret's shown half

  Frame();
  Frame();
  ASSERT_FALSE(list->barsHidden);
  BeginFrame();
  ASSERT_TRUE(Interface::Render(GraphicsContext));
  const graphics_test::Image image = graphics_test::ReadBack(GraphicsSwapChain);
  ASSERT_EQ(image.width, static_cast<UINT>(kWidth));

  EXPECT_TRUE(At(image, 5, 5, kGrey));
  EXPECT_TRUE(At(image, 30, 25, {220, 30, 30}));
  // The quadrants' middles, each 10 pixels into its 20-pixel quarter.
  EXPECT_TRUE(At(image, 70, 20, {255, 0, 0}));
  EXPECT_TRUE(At(image, 90, 20, {0, 255, 0}));
  EXPECT_TRUE(At(image, 70, 40, {0, 0, 255}));
  EXPECT_TRUE(At(image, 90, 40, {255, 255, 0}));
  EXPECT_TRUE(At(image, 120, 20, {255, 128, 0}));
  EXPECT_TRUE(At(image, 189, 20, {40, 200, 40}));  // the fill's last column
  EXPECT_TRUE(At(image, 190, 20, {20, 20, 120}));  // the background beyond it
  EXPECT_TRUE(At(image, 239, 24, {20, 20, 120}));
  EXPECT_TRUE(At(image, 240, 20, kGrey));

  EXPECT_TRUE(At(image, 12, 62, {80, 80, 160}));
  EXPECT_GT(Inked(image, 10, 60, 70, 84, {80, 80, 160}), 10);  // the white label
  EXPECT_TRUE(At(image, 82, 62, {200, 160, 0}));
  EXPECT_TRUE(At(image, 160, 70, {0, 200, 200}));

  // The list: rows in a narrowed box, the track on the right with the thumb at its top.
  EXPECT_TRUE(At(image, 15, 105, {0, 90, 90}));
  EXPECT_TRUE(At(image, 15, 135, {90, 0, 90}));
  const int track = WhiteOver(kGrey[0], 30);
  EXPECT_TRUE(At(image, 124, 150, {track, track, track}, 2));
  const int thumb = WhiteOver(track, 30);
  EXPECT_TRUE(At(image, 124, 104, {thumb, thumb, thumb}, 2));
  EXPECT_TRUE(At(image, 112, 105, kGrey));  // between the rows' right edge and the track

  // The scroll box: 20 pixels of red, 20 of green, and nothing below its bottom edge.
  EXPECT_TRUE(At(image, 190, 105, {220, 30, 30}));
  EXPECT_TRUE(At(image, 190, 135, {40, 200, 40}));
  EXPECT_TRUE(At(image, 190, 145, kGrey));

  // The text areas: background, ink, and the white caret.
  EXPECT_TRUE(At(image, 305, 165, {20, 20, 60}));
  EXPECT_GT(Inked(image, 150, 160, 230, 184, {20, 20, 60}), 10);
  const InterfaceRect& caret = name->caretRect.rect;
  EXPECT_TRUE(At(image, caret.pixelPosition.x + caret.pixelSize.x / 2, caret.pixelPosition.y + caret.pixelSize.y / 2,
                 {255, 255, 255}));
  EXPECT_GT(Inked(image, 150, 200, 230, 224, {20, 20, 60}), 10);  // four stars
  EXPECT_TRUE(At(image, 305, 205, {20, 20, 60}));
  (void)password;

  // The window shows no alpha, but the frame's blending leaves the back buffer's alpha at that of the last quad drawn
  // on each pixel (0 around text): make it opaque, colours untouched, so that the picture looks like the window.
  InterfaceColorRect opaque(GraphicsDevice, nullptr, nullptr, PixelSize(kWidth, kHeight), Place(0, 0), kWhite);
  const float factor[4] = {1, 1, 1, 1};
  GraphicsContext->OMSetBlendState(BlendStateTable[8], factor, 0xFFFFFFFF);  // writes alpha only
  SetRenderTypeState(GraphicsContext, ERenderType::Color, ERenderType::None);
  const D3D11_RECT whole = {0, 0, kWidth, kHeight};
  GraphicsContext->RSSetScissorRects(1, &whole);
  opaque.Render(GraphicsContext);
  const graphics_test::Image after = graphics_test::ReadBack(GraphicsSwapChain);
  EXPECT_EQ(after.rgba.size(), image.rgba.size());
  for (std::size_t i = 0; i < after.rgba.size() && i < image.rgba.size(); i += 4) {
    if (after.rgba[i] != image.rgba[i] || after.rgba[i + 1] != image.rgba[i + 1] ||
        after.rgba[i + 2] != image.rgba[i + 2] || after.rgba[i + 3] != 255) {
      ADD_FAILURE() << "pixel " << i / 4 << " changed";
      break;
    }
  }

  const std::string path = VORNAK_CONTROLS_GALLERY;
  std::filesystem::remove(path);
  ASSERT_TRUE(SaveScreenshot(GraphicsSwapChain, path));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

}  // namespace
}  // namespace controls_test
