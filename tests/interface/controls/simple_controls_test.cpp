// Boxes, colour rectangles, textures and progress bars.

#include <cmath>
#include <limits>

#include "platform/d3d11_testing.h"

#include "controls_fixture.h"

namespace controls_test {
namespace {

using interface_test::Log;
using interface_test::TestObject;

// Adds nothing to the shared controls fixture.
class SimpleControls : public ControlsTest {};

TEST_F(SimpleControls, ABoxIsNeverATargetItselfButItsChildrenAre) {
  Log log;
  // The box spans (50, 50) to (250, 150).
  SharedPointer<InterfaceBox> box = Add(new InterfaceBox(Root(), nullptr, PixelSize(200, 100), Place(50, 50)));
  // The child sits 10 pixels into the box, covering window pixels 60 to 80 on each axis, so (65,
  // 65) hits it and (150, 120) misses it.
  SharedPointer<TestObject> child(new TestObject("c", &log, box.Get(), PixelSize(20, 20), At(10, 10), false, true));
  box->AddChild(child);

  // The press inside the box but outside the child is not handled, and the box is neither clicked
  // nor hovered. Only the child logs clicks and wheel events.
  EXPECT_FALSE(Interface::OnLeftButtonDown({150, 120}));  // inside the box, outside the child
  Interface::OnLeftButtonUp({150, 120});
  Interface::OnMouseWheel({150, 120}, 120);
  EXPECT_FALSE(box->IsHovered());
  Click(65, 65);
  Interface::OnMouseWheel({65, 65}, -120);
  EXPECT_EQ(interface_test::Filter(log, "c:Click"), Log{"c:Click"});
  EXPECT_EQ(interface_test::Filter(log, "c.OnMouseWheel"), Log{"c.OnMouseWheel -120"});
  EXPECT_TRUE(child->IsHovered());
  EXPECT_EQ(box->GetType(), 15);
}

// The quad's position and size follow the control's layout after a move and resize. A colour whose
// fourth component is 0 still gets queued for drawing.
TEST_F(SimpleControls, AColourRectangleQuadFollowsItsLayoutAndIsDrawnEvenWhenInvisible) {
  SharedPointer<InterfaceColorRect> rect =
      Add(new InterfaceColorRect(GraphicsDevice, Root(), nullptr, PixelSize(30, 20), Place(10, 15),
                                 {0.2f, 0.4f, 0.6f, 0.0f}));
  EXPECT_NE(rect->rect.vertexBuffer, nullptr);
  EXPECT_EQ(rect->rect.pixelPosition, (VECTOR2<int, int>{10, 15}));
  EXPECT_EQ(rect->rect.pixelSize, (VECTOR2<int, int>{30, 20}));
  EXPECT_EQ(rect->GetRenderType(), ERenderType::Color);

  rect->SetSizeAndPosition(PixelSize(40, 10), Place(100, 200));
  Frame();
  EXPECT_EQ(rect->rect.pixelPosition, (VECTOR2<int, int>{100, 200}));
  EXPECT_EQ(rect->rect.pixelSize, (VECTOR2<int, int>{40, 10}));
  EXPECT_TRUE(Contains(Queued(), rect.Get()));  // alpha 0: still queued
}

// Loading a file that does not exist gives a null texture. The control is still laid out and still
// receives clicks, but its render issues no indexed draw.
TEST_F(SimpleControls, ATextureWithoutImageIsLaidOutAndHitButDrawsNothing) {
  SharedPointer<TextureEntry_t> missing = LoadTexture(image_test::MissingScratchFile("nothing-here.png"));
  ASSERT_FALSE(missing);
  int clicks = 0;
  SharedPointer<InterfaceTexture> texture = Add(new InterfaceTexture(
      GraphicsDevice, Root(), nullptr, PixelSize(40, 40), Place(300, 300), missing, 0, {0, 0}, {1, 1}, 1.0f));
  texture->SetOnClick([&](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) { ++clicks; }, {},
                      nullptr);
  EXPECT_EQ(texture->GetPixelRect(), (VECTOR4<int, int, int, int>{300, 300, 40, 40}));
  Click(310, 310);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(texture->GetRenderType(), ERenderType::TextureLinear);

  BeginFrame();
  // Drains the calls recorded so far, so that only calls made by Render below are counted.
  platform::d3d11::TakeRecordedCalls(RawContext());
  ASSERT_TRUE(Interface::Render(GraphicsContext));
  int draws = 0;
  for (const auto& call : platform::d3d11::TakeRecordedCalls(RawContext()))
    draws += call.call == platform::d3d11::Call::DrawIndexed;
  EXPECT_EQ(draws, 0);
}

// Two controls loaded from one path share one texture. The path stays cached while either control
// lives and leaves the cache with the second.
TEST_F(SimpleControls, AnImageLeavesTheCacheWithItsLastControl) {
  const std::string path = image_test::WriteScratchFile("shared.png", QuadrantPng(4, {{1, 2, 3}, {4, 5, 6},
                                                                                        {7, 8, 9}, {10, 11, 12}}));
  auto make = [&] {
    return SharedPointer<InterfaceTexture>(new InterfaceTexture(GraphicsDevice, Root(), nullptr, PixelSize(4, 4),
                                                                Place(0, 0), LoadTexture(path), 0, {0, 0}, {1, 1},
                                                                1.0f));
  };
  SharedPointer<InterfaceTexture> first = make(), second = make();
  ASSERT_TRUE(first->texture);
  EXPECT_EQ(first->texture.Get(), second->texture.Get());
  first.Reset();
  EXPECT_TRUE(IsCached(path));
  second.Reset();
  EXPECT_FALSE(IsCached(path));
}

// The value is clamped to 0 to 1, and NaN and minus infinity are stored as 0. The fill width is
// the rounded fraction of the 101-pixel bar: 0.25 × 101 = 25.25 gives 25, and 1 gives 101. The
// fill stays at the bar's own position (20, 30).
TEST_F(SimpleControls, SetProgressClampsAndFillsTheRoundedFraction) {
  struct Case {
    float value;
    float stored;
    int width;
  };
  const Case cases[] = {
      {-0.5f, 0.0f, 0},
      {2.0f, 1.0f, 101},
      {0.5f, 0.5f, 51},  // 50.5 rounds away from zero
      {0.25f, 0.25f, 25},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},  // 0 of 0 bytes
      {-std::numeric_limits<float>::infinity(), 0.0f, 0},
      {std::numeric_limits<float>::infinity(), 1.0f, 101},
  };
  SharedPointer<ProgressBarWithColors> bar = Add(
      new ProgressBarWithColors(GraphicsDevice, Root(), nullptr, PixelSize(101, 8), Place(20, 30), kBlack, kGreen,
                                0.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    bar->SetProgress(GraphicsContext, c.value);
    EXPECT_EQ(bar->progress, c.stored);
    EXPECT_EQ(bar->fill.rect.pixelSize, (VECTOR2<int, int>{c.width, 8}));
    EXPECT_EQ(bar->fill.rect.pixelPosition, (VECTOR2<int, int>{20, 30}));
  }
}

// The fill is 0.3 × 200 = 60 pixels wide and lies one depth above the background. It is queued
// before the background.
TEST_F(SimpleControls, AProgressBarDrawsItsFillAboveItsBackgroundAndForwardsItsClip) {
  SharedPointer<ProgressBarWithColors> bar = Add(new ProgressBarWithColors(
      GraphicsDevice, Root(), nullptr, PixelSize(200, 10), Place(0, 0), kBlack, kGreen, 0.3f));
  EXPECT_EQ(bar->fill.GetPixelSize(), (VECTOR2<int, int>{60, 10}));
  EXPECT_EQ(bar->background.GetPixelSize(), (VECTOR2<int, int>{200, 10}));
  EXPECT_EQ(bar->fill.GetDepth(), bar->background.GetDepth() + 1);
  const std::vector<InterfaceRenderObject*> queued = Queued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0], &bar->fill);
  EXPECT_EQ(queued[1], &bar->background);

  // The clip rectangle is handed on unchanged to both the fill and the background.
  bar->SetClipRect({5, 0, 50, 10}, true);
  EXPECT_EQ(bar->fill.clipRect, (VECTOR4<int, int, int, int>{5, 0, 50, 10}));
  EXPECT_EQ(bar->background.clipRect, (VECTOR4<int, int, int, int>{5, 0, 50, 10}));

  // A bar made with a value that is not a number starts empty instead of converting NaN to pixels.
  SharedPointer<ProgressBarWithColors> unknown = Add(new ProgressBarWithColors(
      GraphicsDevice, Root(), nullptr, PixelSize(200, 10), Place(0, 20), kBlack, kGreen, std::nanf("")));
  EXPECT_EQ(unknown->fill.GetPixelSize().x, 0);
}

}  // namespace
}  // namespace controls_test
