// Conversion of requested geometry into pixels: sizes, margins and positions.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "interface/units.h"
#include "tests/support/interface_objects.h"

namespace interface_test {
namespace {

// The same pixel count on all four sides.
VECTOR4<int, int, int, int> Sides(int all) { return {all, all, all, all}; }

// A size with a default margin and, unless one is given, an aspect of {0, 0}, which the table
// shows imposes no ratio.
InterfaceSize_t Size(double w, double h, int wUnit, int hUnit, VECTOR2<float, float> aspect = {0.0f, 0.0f}) {
  return InterfaceSize_t(w, h, wUnit, hUnit, InterfaceMargin_t(), aspect);
}

// One row of the size table: the parent's size and padding, the requested size, the object's own
// margin on every side, the optional text and font, and the pixel size expected.
struct SizeCase {
  std::string name;
  std::optional<VECTOR2<int, int>> parentSize;  // none: no parent (the window)
  int parentPadding;
  InterfaceSize_t size;
  int ownMargin;
  const std::u32string* text;
  const FontSize_t* font;
  VECTOR2<int, int> expected;
};

const std::u32string kEmptyText;
const FontSize_t kFont24(24);
// Differs from kFont24 only in its second argument, which the table shows turns a text height of
// 24 into 10.
const FontSize_t kFont24Scaled(24, 1);

class SizeConversion : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeConversion, GivesThePixelSize) {
  const SizeCase& c = GetParam();
  // With no parent in the row, ToPixels works against the window, which is 1000 x 500 in these
  // tests.
  std::optional<TestObject> parent;
  if (c.parentSize) {
    parent.emplace("parent", nullptr, nullptr, PixelSize(c.parentSize->x, c.parentSize->y), At(0, 0));
    parent->paddingPixels = Sides(c.parentPadding);
  }
  const VECTOR2<int, int> pixels =
      c.size.ToPixels(parent ? &*parent : nullptr, Sides(c.ownMargin), false, c.text, c.font, nullptr, {});
  EXPECT_EQ(pixels.x, c.expected.x);
  EXPECT_EQ(pixels.y, c.expected.y);
}

// Worked rows: a 400 x 300 parent with padding 10 leaves 380 x 280, and a margin of 5 on each side
// takes 10 more. 50% of 101 is 50.5, which rounds to 51. 10.9 and -10.9 pixels truncate to 10 and
// -10. Padding 10 in a 10 x 10 parent leaves 0, not -10. A 2:1 aspect cuts 300 x 300 to 300 x 150,
// and 300 x 100 to 200 x 100.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeConversion,
    ::testing::Values(
        SizeCase{"WholeInnerAreaOfPaddedParent", VECTOR2<int, int>{400, 300}, 10, InterfaceSize_t(), 0, nullptr,
                 nullptr, {380, 280}},
        SizeCase{"WholeInnerAreaLessOwnMargin", VECTOR2<int, int>{400, 300}, 10, InterfaceSize_t(), 5, nullptr,
                 nullptr, {370, 270}},
        SizeCase{"HalfOfOddWidthRoundsAwayFromZero", VECTOR2<int, int>{101, 50}, 0,
                 Size(50, 10, PercentParentWidth, Pixels), 0, nullptr, nullptr, {51, 10}},
        SizeCase{"PixelsTruncateTowardZero", VECTOR2<int, int>{101, 50}, 0, Size(10.9, -10.9, Pixels, Pixels), 0,
                 nullptr, nullptr, {10, -10}},
        SizeCase{"HeightInPercentOfParentWidth", VECTOR2<int, int>{400, 100}, 0,
                 Size(10, 50, Pixels, PercentParentWidth), 0, nullptr, nullptr, {10, 200}},
        SizeCase{"WidthInPercentOfParentHeight", VECTOR2<int, int>{400, 100}, 0,
                 Size(50, 10, PercentParentHeight, Pixels), 0, nullptr, nullptr, {50, 10}},
        SizeCase{"ParentPercentWithoutParentIsOfTheWindow", std::nullopt, 0, InterfaceSize_t(), 0, nullptr,
                 nullptr, {1000, 500}},
        SizeCase{"WindowPercentages", VECTOR2<int, int>{10, 10}, 0,
                 Size(50, 10, PercentWindowWidth, PercentWindowHeight), 0, nullptr, nullptr, {500, 50}},
        SizeCase{"AvailableSpaceNeverBelowZero", VECTOR2<int, int>{10, 10}, 10, InterfaceSize_t(), 0, nullptr,
                 nullptr, {0, 0}},
        SizeCase{"UnknownUnitIsPixels", std::nullopt, 0, Size(12.5, 7.9, 6, 6), 0, nullptr, nullptr, {12, 7}},
        SizeCase{"TextHeightOfEmptyTextIsTheFontSize", std::nullopt, 0, Size(10, 0, Pixels, TextHeight), 0,
                 &kEmptyText, &kFont24, {10, 24}},
        SizeCase{"TextHeightScaledWithTheWindow", std::nullopt, 0, Size(10, 0, Pixels, TextHeight), 0, &kEmptyText,
                 &kFont24Scaled, {10, 10}},
        SizeCase{"TextHeightWithoutFontIsOne", std::nullopt, 0, Size(10, 0, Pixels, TextHeight), 0, &kEmptyText,
                 nullptr, {10, 1}},
        SizeCase{"FitTextWidthWithoutTextIsOne", std::nullopt, 0, Size(200, 30, FitTextWidth(Pixels), Pixels), 0,
                 nullptr, &kFont24, {1, 30}},
        SizeCase{"AspectLimitsTheHeight", std::nullopt, 0, Size(300, 300, Pixels, Pixels, {2.0f, 1.0f}), 0,
                 nullptr, nullptr, {300, 150}},
        SizeCase{"AspectLimitsTheWidth", std::nullopt, 0, Size(300, 100, Pixels, Pixels, {2.0f, 1.0f}), 0, nullptr,
                 nullptr, {200, 100}},
        SizeCase{"AspectWithAZeroComponentIsNone", std::nullopt, 0, Size(300, 100, Pixels, Pixels, {2.0f, 0.0f}), 0,
                 nullptr, nullptr, {300, 100}}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// One row of the margin table: one side's value and unit, whether the 333 x 200 parent is passed,
// and the pixels expected.
struct MarginCase {
  std::string name;
  bool withParent;
  InterfaceMargin_t::Side_t side;
  int expected;
};

class MarginConversion : public ::testing::TestWithParam<MarginCase> {};

// Every side converts alike; the case's side is put on one side at a time and comes back in {top, left, bottom,
// right} order.
TEST_P(MarginConversion, GivesThePixelMargin) {
  const MarginCase& c = GetParam();
  TestObject parent("parent", nullptr, nullptr, PixelSize(333, 200), At(0, 0));
  const InterfaceObject* p = c.withParent ? &parent : nullptr;
  InterfaceMargin_t margin;
  // Each block starts from a fresh margin, so only one side is set; the result lists top, left,
  // bottom and right.
  margin.top = c.side;
  EXPECT_EQ(margin.ToPixels(p), (VECTOR4<int, int, int, int>{c.expected, 0, 0, 0}));
  margin = InterfaceMargin_t();
  margin.left = c.side;
  EXPECT_EQ(margin.ToPixels(p), (VECTOR4<int, int, int, int>{0, c.expected, 0, 0}));
  margin = InterfaceMargin_t();
  margin.bottom = c.side;
  EXPECT_EQ(margin.ToPixels(p), (VECTOR4<int, int, int, int>{0, 0, c.expected, 0}));
  margin = InterfaceMargin_t();
  margin.right = c.side;
  EXPECT_EQ(margin.ToPixels(p), (VECTOR4<int, int, int, int>{0, 0, 0, c.expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarginConversion,
    ::testing::Values(MarginCase{"HalfOfParentWidthRounds", true, {50.0f, PercentParentWidth}, 167},
                      MarginCase{"PercentOfParentHeight", true, {10.0f, PercentParentHeight}, 20},
                      MarginCase{"ParentPercentWithoutParentIsOfTheWindow", false, {10.0f, PercentParentWidth}, 100},
                      MarginCase{"PercentOfWindowHeight", true, {10.0f, PercentWindowHeight}, 50},
                      MarginCase{"PixelsRoundHalfAwayFromZero", true, {2.5f, Pixels}, 3},
                      MarginCase{"NegativePixelsRoundAwayFromZero", true, {-2.5f, Pixels}, -3},
                      MarginCase{"TextHeightIsNotAMarginUnit", true, {4.4f, TextHeight}, 4}),
    [](const ::testing::TestParamInfo<MarginCase>& info) { return info.param.name; });

TEST(MarginConstructors, StoreEverySideInPixels) {
  // Both constructors store their values with the Pixels unit, whatever unit is passed.
  const InterfaceMargin_t all(5.0f, PercentParentWidth);
  for (const auto& side : {all.top, all.bottom, all.left, all.right})
    EXPECT_EQ(side, (InterfaceMargin_t::Side_t{5.0f, Pixels}));
  const InterfaceMargin_t split(3.0f, PercentWindowHeight, 7.0f, PercentWindowWidth);
  // The first pair fills top and bottom, the second left and right.
  EXPECT_EQ(split.ToPixels(nullptr), (VECTOR4<int, int, int, int>{3, 7, 3, 7}));
}

// One row: the position, the object's own pixel size and the top-left corner expected.
struct PositionCase {
  std::string name;
  InterfacePosition_t position;
  VECTOR2<int, int> own;
  VECTOR2<int, int> expected;
};

// The parent sits at (100, 50), 105 x 60 pixels, with padding top 1 and bottom 3. The anchor sits
// at (10, 40), 30 x 20 pixels, with padding left 3 and margins {top 0, left 5, bottom 4, right 0}.
class PositionConversion : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionConversion, GivesTheTopLeftCorner) {
  const PositionCase& c = GetParam();
  TestObject parent("parent", nullptr, nullptr, PixelSize(105, 60), At(100, 50));
  parent.paddingPixels = {1, 0, 3, 0};
  TestObject anchor("anchor", nullptr, nullptr, PixelSize(30, 20), At(10, 40));
  anchor.paddingPixels = {0, 3, 0, 0};
  anchor.marginPixels = {0, 5, 4, 0};
  // Worked rows: start alignment gives 100 + left margin 20 + x 7 + offset 1 = 128. The inner
  // height is 60 - 1 - 3 = 56, so centring 100 x 52 gives 100 + 5 / 2 = 102 and 50 + 1 + 4 / 2 =
  // 53. A 110 x 60 object gives 100 + (-5 / 2) = 98 and 50 + 1 + (-4 / 2) = 49.
  EXPECT_EQ(c.position.ToPixels(&parent, &anchor, c.own), c.expected);
}

// Every row uses pixel units and depth 1; only the relation, the alignments, the offsets and the
// margin vary.
InterfacePosition_t Place(int relation, int hAlign, int vAlign, double x = 0, double y = 0,
                          VECTOR2<int, int> pixelOffset = {0, 0}, InterfaceMargin_t margin = {}) {
  return InterfacePosition_t(x, y, 1, Pixels, Pixels, 1, hAlign, vAlign, relation, pixelOffset, margin);
}

// Sets the four values only and keeps each side's default unit.
InterfaceMargin_t Margin(float top, float left, float bottom, float right) {
  InterfaceMargin_t m;
  m.top.value = top;
  m.left.value = left;
  m.bottom.value = bottom;
  m.right.value = right;
  return m;
}

// Centred in an inner width of 105, an object 100 wide lands 2 pixels in and one 110 wide -2 pixels.
INSTANTIATE_TEST_SUITE_P(
    Table, PositionConversion,
    ::testing::Values(
        PositionCase{"StartAddsPaddingMarginAndOffsets", Place(InsideParent, Start, Start, 7, 8, {1, 2},
                                                               Margin(10, 20, 0, 0)),
                     {10, 10}, {100 + 20 + 7 + 1, 50 + 1 + 10 + 8 + 2}},
        PositionCase{"CentreHalvesTowardZero", Place(InsideParent, Center, Center), {100, 52}, {102, 53}},
        PositionCase{"CentreOfWiderObjectHalvesTowardZero", Place(InsideParent, Center, Center), {110, 60},
                     {98, 49}},
        PositionCase{"EndAlignsTheFarEdges", Place(InsideParent, End, End, 0, 0, {0, 0}, Margin(0, 0, 5, 6)),
                     {10, 10}, {100 + 105 - 6 - 10, 50 + 60 - 3 - 5 - 10}},
        PositionCase{"UnknownAlignmentIsTheParentCorner", Place(InsideParent, 5, 9, 7, 8), {10, 10}, {100, 50}},
        PositionCase{"BelowAddsAnchorBottomMarginAndOwnTopMargin",
                     Place(Below, Start, Start, 0, 0, {0, 0}, Margin(6, 0, 0, 0)), {10, 10}, {10 - 3 - 5, 70}},
        PositionCase{"AboveUsesNoMargin", Place(Above, Center, Start, 0, 0, {0, 0}, Margin(6, 0, 6, 0)), {10, 10},
                     {10 + 10, 30}},
        PositionCase{"AboveEndAlignsRightEdges", Place(Above, End, Start), {10, 10}, {30, 30}},
        PositionCase{"LeftOfCentredVertically", Place(LeftOf, Start, Center, 1, 2), {8, 10}, {10 - 8 + 1, 45 + 2}},
        PositionCase{"RightOfEndAlignsBottoms", Place(RightOf, Start, End), {8, 10}, {40, 50}},
        PositionCase{"UnknownRelationIsTheOrigin", Place(7, Start, Start, 5, 5), {10, 10}, {0, 0}}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

TEST(PositionConversion, WithoutParentOrAnchorUsesTheWindowAndZeros) {
  // With no parent, the window is 1000 x 500: end alignment gives 1000 - 100 = 900, and centring
  // gives (500 - 50) / 2 = 225.
  EXPECT_EQ(Place(InsideParent, End, Center).ToPixels(nullptr, nullptr, {100, 50}),
            (VECTOR2<int, int>{900, 225}));
  // With no anchor, Below places the object at its offset (3, 4).
  EXPECT_EQ(Place(Below, Start, Start, 3, 4).ToPixels(nullptr, nullptr, {100, 50}), (VECTOR2<int, int>{3, 4}));
}

TEST(PositionConstructors, DefaultsAndComparison) {
  const InterfacePosition_t centred;
  // A default position is centred on both axes at depth 1, with a zero offset in pixels.
  EXPECT_EQ(centred.hAlign, Center);
  EXPECT_EQ(centred.vAlign, Center);
  EXPECT_EQ(centred.depthRelative, 1);
  EXPECT_EQ(centred.z, 1);
  EXPECT_EQ(centred.offset, InterfaceSize_t(0.0, 0.0, Pixels, Pixels));
  // A position built from a depth alone is start-aligned at that depth.
  const InterfacePosition_t topLeft(4);
  EXPECT_EQ(topLeft.hAlign, Start);
  EXPECT_EQ(topLeft.z, 4);
  // The offset's units are not kept: it is always in pixels.
  const InterfacePosition_t placed(VECTOR2<float, float>{3.0f, 4.0f}, 2, PercentParentWidth, PercentWindowHeight, 0,
                                   End, End, Below, {1, 1}, InterfaceMargin_t());
  EXPECT_EQ(placed.offset, InterfaceSize_t(3.0, 4.0, Pixels, Pixels));
  InterfacePosition_t moved = placed;
  // != takes into account both the pixel offset and the unit of each margin side.
  EXPECT_FALSE(moved != placed);
  moved.pixelOffset = {1, 2};
  EXPECT_TRUE(moved != placed);
  moved = placed;
  moved.margin.right.unit = PercentParentHeight;
  EXPECT_TRUE(moved != placed);
}

TEST(SizeConstructors, DefaultIsTheWholeInnerArea) {
  const InterfaceSize_t size;
  // A default size fills the parent's inner area: 100% of its width and of its height.
  EXPECT_EQ(size, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight));
  // FitTextWidth keeps the unit it is given and ors 8 into it.
  EXPECT_EQ(FitTextWidth(PercentParentWidth), PercentParentWidth | 8);
  InterfaceSize_t other = size;
  other.aspect = {1.0f, 0.0f};
  // The aspect takes part in ==.
  EXPECT_FALSE(other == size);
}

}  // namespace
}  // namespace interface_test
