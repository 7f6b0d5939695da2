// Scroll boxes: the wheel, content smaller and larger than the box, children added while scrolled, and the bar:
// its thumb, dragging it, clicking the track, and ranges of zero.

#include <cmath>
#include <limits>
#include <vector>

#include "controls_fixture.h"

namespace controls_test {
namespace {

using interface_test::TestObject;

constexpr int kNotch = 120;

// A 200 x 100 box at (100, 100).
class ScrollBoxes : public ControlsTest {
 protected:
  void ReleaseObjects() override {
    items.clear();
    box.Reset();
    bars.Reset();
  }

  void MakeBox() {
    box = Add(new ScrollBox(GraphicsDevice, Root(), nullptr, PixelSize(200, 100), Place(100, 100)));
  }

  // An item of w x h at (x, y) in parent's child container, added to parent. An item placed against another is a
  // child of parent itself (a direct parent), which a list with bars hands on to its inner box.
  SharedPointer<InterfaceObject> AddItem(InterfaceObject* parent, int x, int y, int w, int h,
                                         InterfaceObject* relativeTo = nullptr, int relation = InsideParent) {
    SharedPointer<InterfaceObject> item;
    if (relativeTo) {
      InterfacePosition_t position = Place(x, y);
      position.relation = relation;
      item = SharedPointer<InterfaceObject>(
          new TestObject("item", nullptr, parent, PixelSize(w, h), position, false, false, {0, 0, 0, 0}, relativeTo));
    } else {
      item = SharedPointer<InterfaceObject>(
          new InterfaceColorRect(GraphicsDevice, parent, nullptr, PixelSize(w, h), Place(x, y), kGreen));
    }
    parent->AddChild(item);
    items.push_back(item);
    return item;
  }

  // Five 200 x 40 items stacked from the top: 200 pixels of content in a 100-pixel box.
  void FillTall() {
    for (int i = 0; i < 5; ++i) AddItem(box.Get(), 0, 40 * i, 200, 40);
    Frame();
  }

  void Wheel(int x, int y, int delta, int times = 1) {
    for (int i = 0; i < times; ++i) Interface::OnMouseWheel({x, y}, delta);
    Frame();
  }

  int ItemY(std::size_t i) const { return items[i]->GetPixelPosition().y; }

  SharedPointer<ScrollBox> box;
  SharedPointer<ScrollBoxWithBars> bars;
  std::vector<SharedPointer<InterfaceObject>> items;
};

TEST_F(ScrollBoxes, TheWheelScrollsTallContentTwelvePixelsANotchWithinItsRange) {
  MakeBox();
  FillTall();
  EXPECT_EQ(box->contentMax.y - box->contentMin.y, 200);
  Wheel(150, 150, -kNotch);
  EXPECT_EQ(box->scroll, (VECTOR2<int, int>{0, -12}));
  EXPECT_EQ(ItemY(0), 88);
  Wheel(150, 150, -kNotch, 20);  // past the end: the last item's bottom stops at the box's bottom
  EXPECT_EQ(box->scroll.y, -100);
  EXPECT_EQ(ItemY(4) + 40, 200);
  Wheel(150, 150, kNotch, 20);  // past the start: back to 0
  EXPECT_EQ(box->scroll.y, 0);
  EXPECT_EQ(ItemY(0), 100);
  Wheel(500, 400, -kNotch);  // outside the box: nothing
  EXPECT_EQ(box->scroll.y, 0);
}

TEST_F(ScrollBoxes, ShortContentScrollsSidewaysOnlyWithinItsWidth) {
  MakeBox();
  AddItem(box.Get(), 0, 0, 50, 20);
  Frame();
  Wheel(150, 120, -kNotch);
  EXPECT_EQ(box->scroll, (VECTOR2<int, int>{0, 0}));  // no horizontal overflow either
  EXPECT_EQ(items[0]->GetPixelPosition(), (VECTOR2<int, int>{100, 100}));

  AddItem(box.Get(), 0, 30, 300, 20);  // 100 pixels wider than the box, still short
  Frame();
  Wheel(150, 120, -kNotch);
  EXPECT_EQ(box->scroll, (VECTOR2<int, int>{-24, 0}));
  EXPECT_EQ(items[1]->GetPixelPosition().x, 76);
  Wheel(150, 120, -kNotch, 10);
  EXPECT_EQ(box->scroll.x, -100);
}

TEST_F(ScrollBoxes, AChildAddedWhileScrolledLinesUpAndRelativeChildrenFollowTheirSibling) {
  MakeBox();
  FillTall();
  SharedPointer<InterfaceObject> follower = AddItem(box.Get(), 0, 0, 200, 10, items[0].Get(), Below);
  Frame();
  EXPECT_EQ(follower->GetPixelPosition().y, 140);
  box->ScrollBy({0, -40});
  EXPECT_EQ(follower->GetPixelOffset(), (VECTOR2<int, int>{0, 0}));  // not moved by the scroll itself
  Frame();
  EXPECT_EQ(ItemY(0), 60);
  EXPECT_EQ(follower->GetPixelPosition().y, 100);  // it followed its sibling

  SharedPointer<InterfaceObject> late = AddItem(box.Get(), 0, 200, 200, 40);
  Frame();
  EXPECT_EQ(late->GetPixelPosition().y, 260);  // 40 above its unscrolled place, right below the fifth item
  EXPECT_EQ(ItemY(4) + 40, late->GetPixelPosition().y);
  EXPECT_EQ(box->contentMax.y, 340);
}

TEST_F(ScrollBoxes, ChildrenAreClippedToTheBoxAndHitOnlyInsideIt) {
  MakeBox();
  FillTall();
  for (const auto& item : items) EXPECT_EQ(item->clipRect, (VECTOR4<int, int, int, int>{100, 100, 300, 200}));
  int clicks = 0;
  items[3]->SetOnClick([&](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) { ++clicks; }, {},
                       nullptr);
  Click(150, 230);  // the fourth item lies there, outside the box
  EXPECT_EQ(clicks, 0);
  Wheel(150, 150, -kNotch, 10);
  Click(150, 150);  // scrolled into view: now at 120 to 160
  EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollBoxes, ScrollToTakesFractionsOfTheRangeAndIgnoresNotANumber) {
  MakeBox();
  FillTall();
  box->ScrollTo({0.0, 0.5});
  EXPECT_EQ(box->scroll.y, -50);
  box->ScrollTo({std::nan(""), std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(box->scroll, (VECTOR2<int, int>{0, 0}));
  box->ScrollTo({0.0, std::numeric_limits<double>::infinity()});
  EXPECT_EQ(box->scroll.y, -100);
}

TEST_F(ScrollBoxes, ArrowButtonsScrollAStripSideways) {
  // A strip of four 100-pixel boxes in a 300-pixel box, each after the first placed right of the one before; two
  // arrow buttons over its edges set a speed while the pointer rests on them, and the box scrolls by it every frame.
  box = Add(new ScrollBox(GraphicsDevice, Root(), nullptr, PixelSize(300, 50), Place(100, 100)));
  AddItem(box.Get(), 0, 0, 100, 50);
  for (int i = 1; i < 4; ++i) AddItem(box.Get(), 0, 0, 100, 50, items.back().Get(), RightOf);
  int speed = 0;
  auto arrow = [&](int x, int enterSpeed) {
    SharedPointer<ColorButton> button = Add(new ColorButton(
        GraphicsDevice, Root(), nullptr, PixelSize(25, 50), Place(x, 100, 5), kWhite, kWhite, kWhite, kBlack, kBlack,
        kBlack, false, false, {}, kWhite, kBlack, false, {0, 0, 0, 0}));
    button->SetOnMouseEnter(
        [&speed, enterSpeed](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
          speed = enterSpeed;
        },
        {}, nullptr);
    button->SetOnMouseLeave(
        [&speed](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) { speed = 0; }, {}, nullptr);
    items.push_back(button);
  };
  arrow(100, 10);
  arrow(375, -10);
  box->SetOnFrame([&](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
    box->ScrollBy({speed, 0});
  }, {}, nullptr);
  Frame();
  EXPECT_EQ(box->contentMax.x - box->contentMin.x, 400);

  Interface::OnMouseMove({385, 120});  // on the right arrow
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(box->scroll.x, -30);
  EXPECT_EQ(ItemY(0), 100);
  EXPECT_EQ(items[0]->GetPixelPosition().x, 70);
  EXPECT_EQ(items[3]->GetPixelPosition().x, 370);  // the boxes placed against it followed
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(box->scroll.x, -100);  // the last box's right edge stops at the box's right edge
  EXPECT_EQ(items[3]->GetPixelPosition().x + 100, 400);

  Interface::OnMouseMove({250, 120});  // off the arrow: the strip stops
  Frame();
  EXPECT_EQ(box->scroll.x, -100);
  Interface::OnMouseMove({110, 120});  // on the left arrow
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(box->scroll.x, 0);
  EXPECT_EQ(items[0]->GetPixelPosition().x, 100);
}

// A list of 280 x 200 at (100, 100) with a track 5 % wide and no gap: track and thumb are 14 pixels wide.
class ScrollBars : public ScrollBoxes {
 protected:
  void MakeBars(int width = 280, int height = 200) {
    bars = Add(new ScrollBoxWithBars(GraphicsDevice, Root(), nullptr, PixelSize(width, height), Place(100, 100),
                                     kRed, kRed, kRed, kRed, 5.0, 0.0, false, InterfaceMargin_t(), {}, {}, {}));
  }
  void FillRows(int count) {
    for (int i = 0; i < count; ++i) AddItem(bars.Get(), 0, 40 * i, 100, 40);  // made in the inner box
    Frame();
  }
  int ThumbY() const { return bars->bar.GetPixelPosition().y - bars->track.GetPixelPosition().y; }
};

TEST_F(ScrollBars, TheBarShowsOnlyWhileTheContentIsTallerThanTheBox) {
  MakeBars();
  FillRows(2);  // 80 of 200 pixels
  EXPECT_TRUE(bars->barsHidden);
  EXPECT_TRUE(bars->track.IsHidden());
  EXPECT_EQ(bars->box.GetPixelSize().x, 280);
  EXPECT_EQ(items[0]->GetParent(), &bars->box);
  // A child made with the list itself as its direct parent moves into the box as well.
  SharedPointer<InterfaceObject> direct(
      new TestObject("direct", nullptr, bars.Get(), PixelSize(10, 10), Place(0, 100)));
  bars->AddChild(direct);
  EXPECT_EQ(direct->GetParent(), &bars->box);
  EXPECT_TRUE(bars->children.empty());
  ASSERT_EQ(bars->box.children.size(), 3u);
  bars->RemoveChild(direct);
  EXPECT_EQ(bars->box.children.size(), 2u);
  direct.Reset();

  FillRows(8);  // 320 pixels
  EXPECT_FALSE(bars->barsHidden);
  EXPECT_FALSE(bars->track.IsHidden());
  EXPECT_FALSE(bars->bar.IsHidden());
  EXPECT_EQ(bars->box.GetPixelSize().x, 266);  // 95 %
  EXPECT_EQ(bars->bar.GetPixelSize(), (VECTOR2<int, int>{14, 14}));
  EXPECT_EQ(bars->track.GetPixelRect(), (VECTOR4<int, int, int, int>{366, 100, 14, 200}));

  bars->RemoveAllChildren();
  Frame();
  EXPECT_TRUE(bars->barsHidden);
  EXPECT_TRUE(bars->bar.IsHidden());
  EXPECT_EQ(bars->box.GetPixelSize().x, 280);
  EXPECT_TRUE(bars->box.children.empty());
}

TEST_F(ScrollBars, TheWheelScrollsTheBoxAndMovesTheThumb) {
  MakeBars();
  FillRows(10);  // 400 pixels: a range of 200, the thumb travels 186
  Wheel(150, 150, -kNotch);
  EXPECT_EQ(bars->box.scroll.y, -12);
  EXPECT_EQ(ThumbY(), 11);  // 12 / 200 of 186
  Wheel(150, 150, -kNotch, 30);
  EXPECT_EQ(bars->box.scroll.y, -200);
  EXPECT_EQ(ThumbY(), 186);
  EXPECT_EQ(bars->bar.dragBounds, (VECTOR4<int, int, int, int>{0, -186, 0, 0}));
}

TEST_F(ScrollBars, DraggingTheThumbScrollsToTheMatchingFraction) {
  MakeBars();
  FillRows(10);
  Interface::OnLeftButtonDown({373, 107});
  Interface::OnMouseMove({373, 109});  // arms the drag over the thumb
  Interface::OnMouseMove({373, 200});  // 93 of 186 pixels down
  Frame();
  EXPECT_TRUE(bars->bar.dragging);
  EXPECT_EQ(ThumbY(), 93);
  EXPECT_EQ(bars->box.scroll.y, -100);  // followed while held
  Interface::OnMouseMove({373, 600});   // the thumb stays inside the track
  Frame();
  EXPECT_EQ(ThumbY(), 186);
  EXPECT_EQ(bars->box.scroll.y, -200);
  Interface::OnMouseMove({373, 200});
  Frame();
  Interface::OnLeftButtonUp({373, 200});
  Frame();
  EXPECT_FALSE(bars->bar.dragging);
  EXPECT_EQ(Interface::CapturedObject, nullptr);
  EXPECT_EQ(ThumbY(), 93);  // anchored where it was dropped
  EXPECT_EQ(bars->bar.GetPixelOffset(), (VECTOR2<int, int>{0, 0}));
  EXPECT_EQ(bars->bar.dragBounds, (VECTOR4<int, int, int, int>{0, -93, 0, 93}));
  EXPECT_EQ(bars->box.scroll.y, -100);
  EXPECT_EQ(ItemY(0), 0);
}

TEST_F(ScrollBars, ClickingTheTrackCentresTheThumbOnTheClick) {
  MakeBars();
  FillRows(10);
  struct Case {
    int y;         // window y of the click on the track (100 to 300)
    int thumbY;    // thumb top below the track's top afterwards
    int scrollY;
  };
  const Case cases[] = {
      {297, 186, -200},  // less than half a thumb above the bottom: the end
      {103, 0, 0},       // less than half a thumb below the top: the start
      {200, 93, -100},   // the thumb's centre on the click, the content at the matching fraction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    Click(373, c.y);
    Frame();
    EXPECT_EQ(ThumbY(), c.thumbY);
    EXPECT_EQ(bars->box.scroll.y, c.scrollY);
  }
}

TEST_F(ScrollBars, ContentThatFitsGivesFractionsOfZero) {
  // The vertical content range is negative, the horizontal one zero (the first row is exactly as wide as the box).
  MakeBars();
  AddItem(bars.Get(), 0, 0, 280, 40);
  AddItem(bars.Get(), 0, 40, 100, 40);
  Frame();
  bars->UpdateBar();
  Wheel(150, 150, -kNotch);
  EXPECT_EQ(bars->bar.position.offset.h, 0.0);
  EXPECT_EQ(bars->box.scroll, (VECTOR2<int, int>{0, 0}));
  bars->track.Show();
  Click(373, 250);  // the track's action with nothing to scroll
  Frame();
  EXPECT_EQ(bars->box.scroll, (VECTOR2<int, int>{0, 0}));
  EXPECT_EQ(ItemY(0), 100);
}

TEST_F(ScrollBars, AThumbAsTallAsItsTrackStaysPut) {
  MakeBars(100, 5);
  FillRows(3);
  ASSERT_FALSE(bars->bar.IsHidden());
  EXPECT_EQ(bars->bar.GetPixelSize(), (VECTOR2<int, int>{5, 5}));
  EXPECT_EQ(bars->track.GetPixelSize().y, 5);
  EXPECT_FALSE(bars->bar.draggable);  // bounds of all zeros would leave its drag unlimited
  const VECTOR2<int, int> thumb = bars->bar.GetPixelPosition();
  Interface::OnLeftButtonDown({thumb.x + 2, thumb.y + 2});
  Interface::OnMouseMove({thumb.x + 2, thumb.y + 3});
  Interface::OnMouseMove({thumb.x + 40, thumb.y + 60});
  Frame();
  Interface::OnLeftButtonUp({thumb.x + 40, thumb.y + 60});
  Frame();
  EXPECT_EQ(bars->bar.GetPixelPosition(), thumb);
  EXPECT_EQ(bars->box.scroll.y, 0);
  Wheel(thumb.x - 20, thumb.y + 2, -kNotch);
  EXPECT_EQ(bars->box.scroll.y, -12);
  EXPECT_EQ(bars->bar.GetPixelPosition(), thumb);
}

}  // namespace
}  // namespace controls_test
