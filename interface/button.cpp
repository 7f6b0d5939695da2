/*
 * Implements Button and two drawn variants. A Button keeps four text colours, its label children
 * and an optional shared group slot naming the one selected button; a click updates selected and
 * that slot. ColorButton adds a background rectangle coloured by state, and TextureButton keeps
 * four images and queues only the one for the current state. Each override passes layout, hiding
 * and clip changes to its own members and to Button's labels. Hover switches the cursor between
 * arrow and hand, with HandCursorKept carried from one enter to the next leave.
 */
#include "interface/button.h"

#include "foundation/text.h"
#include "interface/interface.h"
#include "process/window.h"

// Set when the hand cursor is already showing as a button is entered, so the next leave keeps the
// hand instead of restoring the arrow; every leave clears it.
bool HandCursorKept = false;

ButtonStyle_t Interface::defaultButtonStyle;
ButtonStyle_t Interface::primaryButtonStyle;

namespace {

// Only these two kinds are switched; with any other cursor kind, entering a button changes
// nothing.
constexpr std::uint32_t ArrowCursor = 0;
constexpr std::uint32_t HandCursor = 1;

const VECTOR4<float, float, float, float> White{1.0f, 1.0f, 1.0f, 1.0f};

// Members cover the whole inner area of the button, at its depth.
InterfaceSize_t WholeButton() { return InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight); }
InterfacePosition_t ButtonTopLeft() {
  return InterfacePosition_t(0.0, 0.0, 0, Pixels, Pixels, 1, Start, Start, InsideParent, {0, 0}, InterfaceMargin_t());
}

// A style's image; no path means no image (and no failed load remembered for it).
SharedPointer<TextureEntry_t> StyleTexture(Graphics::Device_t* device, const std::string& path) {
  SharedPointer<TextureEntry_t> entry;
  if (!path.empty()) GetTexture(&entry, device, path);
  return entry;
}

}  // namespace

// ---- Button ------------------------------------------------------------------------------------------------------

Button::Button(InterfaceObject* parent, InterfaceObject* relativeTo, const InterfaceSize_t& size,
               const InterfacePosition_t& position, const VECTOR4<float, float, float, float>& textNormal,
               const VECTOR4<float, float, float, float>& textHover,
               const VECTOR4<float, float, float, float>& textPressed, bool enabled_, bool toggleable_,
               SharedPointer<Button*> group_, const VECTOR4<float, float, float, float>& textSelected,
               bool draggable_, const VECTOR4<int, int, int, int>& dragBounds_)
    : InterfaceObject(InterfaceParent_t(parent, false), relativeTo, size, position, draggable_, false, dragBounds_),
      textColour{textNormal, textHover, textPressed, textSelected},
      enabled(enabled_),
      toggleable(toggleable_),
      group(std::move(group_)) {}

// Takes everything from Interface::defaultButtonStyle as it stands at construction, with no group
// and no dragging.
Button::Button(InterfaceObject* parent, InterfaceObject* relativeTo, const InterfacePosition_t& position)
    : Button(parent, relativeTo, Interface::defaultButtonStyle.size, position,
             Interface::defaultButtonStyle.textColour[0], Interface::defaultButtonStyle.textColour[1],
             Interface::defaultButtonStyle.textColour[2], Interface::defaultButtonStyle.enabled,
             Interface::defaultButtonStyle.toggleable, SharedPointer<Button*>(),
             Interface::defaultButtonStyle.textColour[3], false, {0, 0, 0, 0}) {}

Button::~Button() {
  // Empties the group slot when it names this button, so the group never points at a destroyed
  // button.
  if (group && *group == this) *group = nullptr;
}

// Index into textColour, checked in priority order: a selected button that is also pressed and
// hovered uses colour 3.
int Button::LabelState() const {
  if (selected) return 3;
  if (leftPressed) return 2;
  if (hovered) return 1;
  return 0;
}

void Button::OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) {
  // Labels are recoloured every frame, so a state change shows on the next draw without touching
  // the labels elsewhere.
  const VECTOR4<float, float, float, float> colour = textColour[LabelState()];
  for (const SharedPointer<InterfaceText>& label : texts) {
    if (!label) continue;
    label->colour = colour;
    label->PushToRenderQueue();
  }
}

void Button::OnUpdateLayout() {
  for (const SharedPointer<InterfaceText>& label : texts)
    if (label) label->UpdateLayout(true);
}

void Button::OnHidden() {
  for (const SharedPointer<InterfaceText>& label : texts)
    if (label) label->NotifyHidden();
}

void Button::OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) {
  for (const SharedPointer<InterfaceText>& label : texts)
    if (label) label->SetClipRect(clip, intersect);
  // Kept so labels added later by AddText start with the same clip.
  handedClipRect = clip;
  clipIntersect = intersect;
  hasClipRect = true;
}

void Button::OnMouseEnter(const VECTOR2<int, int>&) {
  // A selected ordinary button (the chosen game) is no longer something to click: it keeps the arrow.
  if (selected && !toggleable) return;
  const std::uint32_t kind = CursorKind.load();
  if (kind == HandCursor) {
    HandCursorKept = true;
  } else if (kind == ArrowCursor) {
    SetCursorKind(HandCursor);
  }
}

void Button::OnMouseLeave(const VECTOR2<int, int>&) {
  // Only a button whose enter could have set the hand restores the arrow, and not when the hand
  // was already showing at enter.
  if ((!selected || toggleable) && CursorKind.load() == HandCursor && !HandCursorKept) SetCursorKind(ArrowCursor);
  HandCursorKept = false;
}

void Button::OnClick(const VECTOR2<int, int>&) { Click(); }

void Button::Click() {
  // A disabled button ignores clicks entirely, including its group.
  if (!enabled) return;
  // An ordinary button stays selected on later clicks; a toggleable one flips each click.
  if (!selected) {
    selected = true;
  } else if (toggleable) {
    selected = false;
  }
  // A newly selected ordinary button is no longer clickable, so the cursor goes back to the arrow
  // at once, as OnMouseEnter would choose.
  if (selected && !toggleable) {
    if (CursorKind.load() == HandCursor && !HandCursorKept) SetCursorKind(ArrowCursor);
    HandCursorKept = false;
  }
  if (!group) return;
  Button* previous = *group;
  // Clicking the button that already holds the slot changes no other button; otherwise the
  // previous holder is deselected and this one takes the slot.
  if (previous == this) return;
  if (previous) previous->selected = false;
  *group = this;
}

void Button::AddText(Graphics::Device_t* device, const InterfaceSize_t& size, const InterfacePosition_t& position,
                     const std::u32string& text, const FontSize_t& font,
                     const SharedPointer<Graphics::TextLayout_t>& layout) {
  // New labels are centred and start in the normal colour; OnDraw sets the state colour each
  // frame.
  SharedPointer<InterfaceText> label(new InterfaceText(device, this, nullptr, size, position, text, font,
                                                       textColour[0], Center, Center, false, layout));
  if (hasClipRect) label->SetClipRect(handedClipRect, clipIntersect);
  texts.push_back(std::move(label));
}

void Button::AddText(Graphics::Device_t* device, const InterfaceSize_t& size, const InterfacePosition_t& position,
                     const std::string& text, const FontSize_t& font,
                     const SharedPointer<Graphics::TextLayout_t>& layout) {
  // Converts UTF-8 to UTF-32 and adds the label the same way.
  AddText(device, size, position, Utf8ToUtf32(text), font, layout);
}

// ---- ColorButton -------------------------------------------------------------------------------------------------

ColorButton::ColorButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                         const InterfaceSize_t& size, const InterfacePosition_t& position,
                         const VECTOR4<float, float, float, float>& textNormal,
                         const VECTOR4<float, float, float, float>& textHover,
                         const VECTOR4<float, float, float, float>& textPressed,
                         const VECTOR4<float, float, float, float>& backNormal,
                         const VECTOR4<float, float, float, float>& backPressed,
                         const VECTOR4<float, float, float, float>& backHover, bool enabled_, bool,
                         SharedPointer<Button*> group_, const VECTOR4<float, float, float, float>& textSelected,
                         const VECTOR4<float, float, float, float>& backSelected, bool draggable_,
                         const VECTOR4<int, int, int, int>& dragBounds_)
    : Button(parent, relativeTo, size, position, textNormal, textHover, textPressed, enabled_, false,
             std::move(group_), textSelected, draggable_, dragBounds_),
      backColour{backNormal, backPressed, backHover, backSelected},
      background(device, InterfaceParent_t(this, false), nullptr, WholeButton(), ButtonTopLeft(), backNormal) {}

// The int argument is unused; unlike the other constructor, this one takes toggleable and group
// from the style.
ColorButton::ColorButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                         const InterfacePosition_t& position, const ButtonStyle_t& style, int,
                         const VECTOR4<int, int, int, int>& dragBounds_)
    : Button(parent, relativeTo, style.size, position, style.textColour[0], style.textColour[1],
             style.textColour[2], style.enabled, style.toggleable, style.group, style.textColour[3], false,
             dragBounds_),
      backColour(style.backColour),
      background(device, InterfaceParent_t(this, false), nullptr, WholeButton(), ButtonTopLeft(),
                 style.backColour[0]) {}

void ColorButton::OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) {
  // backColour is ordered normal, pressed, hover, selected, unlike textColour, so pressed is 1 and
  // hover 2 here.
  int state = 0;
  if (selected) {
    state = 3;
  } else if (leftPressed) {
    state = 1;
  } else if (hovered) {
    state = 2;
  }
  // The background is queued before the labels.
  background.colour = backColour[state];
  background.PushToRenderQueue();
  Button::OnDraw(context, time);
}

void ColorButton::OnUpdateLayout() {
  Button::OnUpdateLayout();
  background.UpdateLayout(true);
}

void ColorButton::OnHidden() {
  background.NotifyHidden();
  Button::OnHidden();
}

void ColorButton::OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) {
  Button::OnClipRectChanged(clip, intersect);
  background.SetClipRect(clip, intersect);
}

// ---- TextureButton -----------------------------------------------------------------------------------------------

TextureButton::TextureButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                             const InterfaceSize_t& size, const InterfacePosition_t& position,
                             const VECTOR4<float, float, float, float>&, const VECTOR4<float, float, float, float>&,
                             const VECTOR4<float, float, float, float>&,
                             const SharedPointer<TextureEntry_t>& textureNormal,
                             const SharedPointer<TextureEntry_t>& textureHover,
                             const SharedPointer<TextureEntry_t>& texturePressed, bool enabled_, bool toggleable_,
                             SharedPointer<Button*> group_, const VECTOR4<float, float, float, float>& textSelected,
                             const SharedPointer<TextureEntry_t>& textureSelected)
    : Button(parent, relativeTo, size, position, White, White, White, enabled_, toggleable_, std::move(group_),
             textSelected, false, {0, 0, 0, 0}),
      normalTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), textureNormal, 0, {0, 0}, {1, 1}, 1.0f),
      hoverTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), textureHover, 0, {0, 0}, {1, 1}, 1.0f),
      pressedTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), texturePressed, 0, {0, 0}, {1, 1}, 1.0f),
      selectedTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), textureSelected, 0, {0, 0}, {1, 1},
                      1.0f) {}

// Each style path with no image gives a null texture entry for that state.
TextureButton::TextureButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                             const InterfacePosition_t& position, const ButtonStyle_t& style)
    : Button(parent, relativeTo, style.size, position, style.textColour[0], style.textColour[1],
             style.textColour[2], style.enabled, style.toggleable, style.group, style.textColour[3], false,
             {0, 0, 0, 0}),
      normalTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), StyleTexture(device, style.texture[0]), 0,
                    {0, 0}, {1, 1}, 1.0f),
      hoverTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), StyleTexture(device, style.texture[1]), 0,
                   {0, 0}, {1, 1}, 1.0f),
      pressedTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), StyleTexture(device, style.texture[2]),
                     0, {0, 0}, {1, 1}, 1.0f),
      selectedTexture(device, this, nullptr, WholeButton(), ButtonTopLeft(), StyleTexture(device, style.texture[3]),
                      0, {0, 0}, {1, 1}, 1.0f) {}

void TextureButton::OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) {
  // Only the texture for the current state is queued, with the same priority as LabelState.
  InterfaceTexture* shown = &normalTexture;
  if (selected) {
    shown = &selectedTexture;
  } else if (leftPressed) {
    shown = &pressedTexture;
  } else if (hovered) {
    shown = &hoverTexture;
  }
  shown->PushToRenderQueue();
  Button::OnDraw(context, time);
}

void TextureButton::OnUpdateLayout() {
  Button::OnUpdateLayout();
  normalTexture.UpdateLayout(true);
  hoverTexture.UpdateLayout(true);
  pressedTexture.UpdateLayout(true);
  selectedTexture.UpdateLayout(true);
}

// All four textures are hidden, not only the one last shown, since any of them may have been
// queued.
void TextureButton::OnHidden() {
  normalTexture.NotifyHidden();
  hoverTexture.NotifyHidden();
  pressedTexture.NotifyHidden();
  selectedTexture.NotifyHidden();
  Button::OnHidden();
}

void TextureButton::OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) {
  Button::OnClipRectChanged(clip, intersect);
  normalTexture.SetClipRect(clip, intersect);
  hoverTexture.SetClipRect(clip, intersect);
  pressedTexture.SetClipRect(clip, intersect);
  selectedTexture.SetClipRect(clip, intersect);
}
