// Buttons: clicks and the selected state, radio groups, looks per state, labels, images and the hand cursor.

#include <string>
#include <vector>

#include "controls_fixture.h"

namespace controls_test {
namespace {

// Cursor kinds as compared with CursorKind; the fixture stores 0 in SetUp and TearDown, so kArrow
// is the state before any hover.
constexpr std::uint32_t kArrow = 0, kHand = 1;

// Each state gets its own shade so that a comparison shows exactly which state's colour is in use.
const Colour kTextNormal{0.1f, 0.1f, 0.1f, 1}, kTextHover{0.2f, 0.2f, 0.2f, 1}, kTextPressed{0.3f, 0.3f, 0.3f, 1},
    kTextSelected{0.4f, 0.4f, 0.4f, 1};
// The button constructor and the style take these in the order normal, pressed, hover, selected,
// not in the order they are declared here.
const Colour kBackNormal{0.5f, 0, 0, 1}, kBackPressed{0, 0.5f, 0, 1}, kBackHover{0, 0, 0.5f, 1},
    kBackSelected{0.5f, 0.5f, 0, 1};

class Buttons : public ControlsTest {
 protected:
  // TearDown calls this before the root and the device go away, so the buttons are dropped while
  // their buffers can still be released.
  void ReleaseObjects() override { buttons.clear(); }

  // A colour button of 50 x 30 at (x, y) with the colours above.
  SharedPointer<ColorButton> MakeButton(int x, int y, bool enabled, bool toggleable,
                                        SharedPointer<Button*> group = {}) {
    // Add builds it with Root() as parent and also makes it a child of the root, so the root holds
    // one reference and the caller holds another.
    SharedPointer<ColorButton> button = Add(new ColorButton(
        GraphicsDevice, Root(), nullptr, PixelSize(50, 30), Place(x, y), kTextNormal, kTextHover, kTextPressed,
        kBackNormal, kBackPressed, kBackHover, enabled, false, group, kTextSelected, kBackSelected, false,
        {0, 0, 0, 0}));
    button->toggleable = toggleable;  // the colour constructor never makes a toggle; check boxes are styled ones
    // Records the sender on each click so tests can count how many times the action ran, apart
    // from any change in selection.
    button->SetOnClick([this](InterfaceObject* sender, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
      clicks.push_back(sender);
    }, {}, nullptr);
    // Kept here so ReleaseObjects can drop the button at teardown.
    buttons.push_back(button);
    return button;
  }

  std::vector<SharedPointer<ColorButton>> buttons;
  std::vector<InterfaceObject*> clicks;
};

TEST_F(Buttons, ClicksFollowTheStateTable) {
  struct Case {
    const char* name;
    bool enabled, toggleable;
    std::vector<bool> selectedAfterEachClick;
  };
  // The enabled flag decides whether a click may select at all. A toggle flips on each click
  // (true, false, true); a selectable button stays selected; without enabled nothing is ever
  // selected.
  const Case cases[] = {
      {"plain (the global styles)", false, false, {false, false, false}},
      {"selectable", true, false, {true, true, true}},
      {"toggle", true, true, {true, false, true}},
      {"toggle without selection", false, true, {false, false, false}},
  };
  // Buttons are 50 wide and placed 60 apart, so a click at x + 10 hits only the current case's
  // button.
  int x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointer<ColorButton> button = MakeButton(x, 0, c.enabled, c.toggleable);
    // Cleared per case so the count below covers only this button's clicks.
    clicks.clear();
    for (std::size_t i = 0; i < c.selectedAfterEachClick.size(); ++i) {
      Click(x + 10, 10);
      EXPECT_EQ(button->selected, c.selectedAfterEachClick[i]) << "after click " << i + 1;
    }
    EXPECT_EQ(clicks.size(), c.selectedAfterEachClick.size());  // the action runs on every click
    x += 60;
  }
}

TEST_F(Buttons, ClickWithoutSelectionChangesNothing) {
  SharedPointer<ColorButton> button = MakeButton(0, 0, false, true);
  // Click() is called directly here, with no pointer events, and still follows the enabled flag.
  button->Click();
  EXPECT_FALSE(button->selected);
  button->enabled = true;
  button->Click();  // screens select without a mouse click
  EXPECT_TRUE(button->selected);
}

TEST_F(Buttons, ARadioGroupKeepsOneMemberSelected) {
  // The shared cell starts empty and names the selected member of the group; all three buttons
  // share this one cell.
  SharedPointer<Button*> group(new Button*(nullptr));
  SharedPointer<ColorButton> a = MakeButton(0, 0, true, false, group);
  SharedPointer<ColorButton> b = MakeButton(60, 0, true, false, group);
  SharedPointer<ColorButton> c = MakeButton(120, 0, true, false, group);
  Click(10, 10);
  EXPECT_TRUE(a->selected);
  EXPECT_EQ(*group, a.Get());
  Click(70, 10);
  EXPECT_FALSE(a->selected);
  EXPECT_TRUE(b->selected);
  EXPECT_EQ(*group, b.Get());
  Click(70, 10);  // the selected member again: nothing changes
  EXPECT_TRUE(b->selected);
  EXPECT_FALSE(a->selected);
  EXPECT_FALSE(c->selected);
  EXPECT_EQ(*group, b.Get());

  // The cell outlives its members; a destroyed selected member leaves it empty.
  Root()->RemoveChild(b);
  // Index 1 is b, the second button made. With the root's child and the local pointer also
  // dropped, the button is destroyed, and that empties the cell.
  buttons.erase(buttons.begin() + 1);
  b.Reset();
  EXPECT_EQ(*group, nullptr);
  // x = 130 lies inside c (120 to 170), so c becomes the group's selection.
  Click(130, 10);
  EXPECT_EQ(*group, c.Get());
}

// Unlike a move to another member, a toggle's second click clears only its own selected flag; the
// cell still points at it.
TEST_F(Buttons, DeselectingAToggleInAGroupLeavesTheCellNamingIt) {
  SharedPointer<Button*> group(new Button*(nullptr));
  SharedPointer<ColorButton> toggle = MakeButton(0, 0, true, true, group);
  Click(10, 10);
  Click(10, 10);
  EXPECT_FALSE(toggle->selected);
  EXPECT_EQ(*group, toggle.Get());
}

TEST_F(Buttons, LabelAndBackgroundFollowTheState) {
  SharedPointer<ColorButton> button = MakeButton(100, 100, true, false);
  button->AddText(GraphicsDevice, PixelSize(50, 30), Place(0, 0), std::string("OK"), FontSize_t(16), {});
  ASSERT_EQ(button->texts.size(), 1u);
  InterfaceText* label = button->texts[0].Get();
  // Checks that the background is queued before the label and returns both colours for the state
  // being tested.
  auto look = [&] {
    const std::vector<InterfaceRenderObject*> queued = Queued();
    EXPECT_EQ(queued, (std::vector<InterfaceRenderObject*>{&button->background, label}));
    return std::make_pair(button->background.colour, label->colour);
  };
  EXPECT_EQ(look(), std::make_pair(kBackNormal, kTextNormal));
  // (110, 110) lies inside the 50 x 30 button at (100, 100), so this is a hover.
  Interface::OnMouseMove({110, 110});
  EXPECT_EQ(look(), std::make_pair(kBackHover, kTextHover));
  Interface::OnLeftButtonDown({110, 110});
  EXPECT_EQ(look(), std::make_pair(kBackPressed, kTextPressed));
  Interface::OnLeftButtonUp({110, 110});
  // After the release an enabled button is selected, and the selected colours win over hover even
  // though the pointer has not moved.
  EXPECT_EQ(look(), std::make_pair(kBackSelected, kTextSelected));
}

TEST_F(Buttons, ALabelAddedAfterTheClipIsClippedLikeTheOthers) {
  SharedPointer<ColorButton> button = MakeButton(100, 100, false, false);
  button->AddText(GraphicsDevice, PixelSize(50, 15), Place(0, 0), std::string("one"), FontSize_t(12), {});
  // The clip is set between the two AddText calls; the checks below show that the later label
  // takes it too, not only the children that already exist.
  button->SetClipRect({0, 0, 120, 500}, true);
  button->AddText(GraphicsDevice, PixelSize(50, 15), Place(0, 15), std::string("two"), FontSize_t(12), {});
  for (const SharedPointer<InterfaceText>& label : button->texts) EXPECT_EQ(label->clipRect.z, 120);
  EXPECT_EQ(button->background.clipRect.z, 120);
}

TEST_F(Buttons, TheHandShowsOverButtonsAndTheArrowElsewhere) {
  MakeButton(100, 100, false, false);
  Interface::OnMouseMove({110, 110});
  EXPECT_EQ(CursorKind.load(), kHand);
  Interface::OnMouseMove({400, 400});
  EXPECT_EQ(CursorKind.load(), kArrow);
  // Plain hovering never sets the kept-hand flag.
  EXPECT_FALSE(HandCursorKept);
}

TEST_F(Buttons, MovingStraightOntoANeighbourKeepsTheHandInEitherOrder) {
  // Left to right the leave of the first is handled first; right to left the enter of the second comes first.
  MakeButton(100, 100, false, false);
  MakeButton(150, 100, false, false);
  // x = 120 is in the first button (100 to 150) and x = 160 is in the second (150 to 200), so each
  // move crosses straight from one to the other.
  Interface::OnMouseMove({120, 110});
  Interface::OnMouseMove({160, 110});
  EXPECT_EQ(CursorKind.load(), kHand);
  Interface::OnMouseMove({120, 110});
  EXPECT_EQ(CursorKind.load(), kHand);
  EXPECT_FALSE(HandCursorKept);
  Interface::OnMouseMove({400, 110});
  EXPECT_EQ(CursorKind.load(), kArrow);
}

TEST_F(Buttons, ASelectedEntryShowsTheArrowWhileAToggleKeepsTheHand) {
  // The entry is selectable but not a toggle; the check box is a toggle, and the two cursor rules
  // differ between them.
  SharedPointer<ColorButton> entry = MakeButton(100, 100, true, false);
  SharedPointer<ColorButton> checkBox = MakeButton(300, 100, true, true);
  Click(110, 110);
  EXPECT_TRUE(entry->selected);
  EXPECT_EQ(CursorKind.load(), kArrow);  // selecting it turns the hand off at once
  Interface::OnMouseMove({400, 400});
  Interface::OnMouseMove({110, 110});
  EXPECT_EQ(CursorKind.load(), kArrow);  // entering a selected entry shows no hand

  Click(310, 110);
  EXPECT_TRUE(checkBox->selected);
  // The toggle keeps the hand after it is selected, unlike the entry above.
  EXPECT_EQ(CursorKind.load(), kHand);
  Interface::OnMouseMove({400, 400});
  EXPECT_EQ(CursorKind.load(), kArrow);
}

TEST_F(Buttons, TextureButtonsShowOneImagePerStateAndClickWithoutOne) {
  const std::string normal = image_test::WriteScratchFile("normal.png", QuadrantPng(2, {{9, 9, 9}, {9, 9, 9},
                                                                                          {9, 9, 9}, {9, 9, 9}}));
  const std::string hover = image_test::WriteScratchFile("hover.dds", SolidDds(2, {1, 2, 3, 255}));
  ButtonStyle_t style;
  style.size = PixelSize(20, 20);
  // The slots are normal, hover, pressed and selected. The pressed file does not exist and the
  // selected path is empty, so both are left without a texture and the button is still made.
  style.texture = {normal, hover, image_test::MissingScratchFile("pressed.png"), ""};
  style.enabled = true;
  style.toggleable = true;
  SharedPointer<TextureButton> button = Add(new TextureButton(GraphicsDevice, Root(), nullptr, Place(50, 50), style));
  EXPECT_TRUE(button->normalTexture.texture);
  EXPECT_TRUE(button->hoverTexture.texture);
  EXPECT_FALSE(button->pressedTexture.texture);
  EXPECT_FALSE(button->selectedTexture.texture);
  // The size comes from the style, since this constructor takes no size.
  EXPECT_EQ(button->GetPixelSize(), (VECTOR2<int, int>{20, 20}));

  // Exactly one image is queued for each state, and the lambda returns it.
  auto shown = [&] {
    const std::vector<InterfaceRenderObject*> queued = Queued();
    EXPECT_EQ(queued.size(), 1u);
    return queued.empty() ? nullptr : queued[0];
  };
  EXPECT_EQ(shown(), &button->normalTexture);
  Interface::OnMouseMove({55, 55});
  EXPECT_EQ(shown(), &button->hoverTexture);
  Interface::OnLeftButtonDown({55, 55});
  EXPECT_EQ(shown(), &button->pressedTexture);  // queued, but without an image it draws nothing
  Interface::OnLeftButtonUp({55, 55});
  EXPECT_TRUE(button->selected);  // the click counted all the same
  EXPECT_EQ(shown(), &button->selectedTexture);
}

TEST_F(Buttons, TheShortFormAndStyledButtonsTakeTheirLookFromTheStyle) {
  // The default style is global, so it is saved and restored at the end. EXPECT failures do not
  // stop the test, so the restore still runs.
  ButtonStyle_t saved = Interface::defaultButtonStyle;
  Interface::defaultButtonStyle.size = PixelSize(70, 25);
  Interface::defaultButtonStyle.textColour = {kTextNormal, kTextHover, kTextPressed, kTextSelected};
  // The short form takes its size and colours from the default style and is neither enabled nor
  // grouped.
  SharedPointer<Button> link = Add(new Button(Root(), nullptr, Place(5, 5)));
  EXPECT_EQ(link->GetPixelSize(), (VECTOR2<int, int>{70, 25}));
  // Index 1 is the hover colour, following the order set two lines above.
  EXPECT_EQ(link->textColour[1], kTextHover);
  EXPECT_FALSE(link->enabled);
  EXPECT_FALSE(link->group);

  ButtonStyle_t style = Interface::defaultButtonStyle;
  style.backColour = {kBackNormal, kBackPressed, kBackHover, kBackSelected};
  style.group = SharedPointer<Button*>(new Button*(nullptr));
  SharedPointer<ColorButton> styled =
      Add(new ColorButton(GraphicsDevice, Root(), nullptr, Place(5, 40), style, 0, {1, 2, 3, 4}));
  EXPECT_EQ(styled->background.colour, kBackNormal);
  EXPECT_EQ(styled->group.Get(), style.group.Get());  // the copy shares the cell
  EXPECT_FALSE(styled->draggable);
  EXPECT_EQ(styled->dragBounds, (VECTOR4<int, int, int, int>{1, 2, 3, 4}));
  Interface::defaultButtonStyle = saved;
}

}  // namespace
}  // namespace controls_test
