// Buttons: Button (a text button whose labels change colour with its state), ColorButton (adds a background whose
// colour follows the state) and TextureButton (shows one of four images by state), their selected state with radio
// groups and toggles, the hand cursor over them, and ButtonStyle_t, the look of a kind of button.
//
// A button's action is its Click event; Button::Click, which runs after it, only updates the selected state. State
// priority wherever a look is chosen: selected, else pressed, else hovered, else normal. Labels, backgrounds and
// images are members laid out against the button, not children: the button hands them layout, the hidden notice
// and its clip rectangle, and draws them itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"
#include "interface/color_rect.h"
#include "interface/interface_text.h"
#include "interface/object.h"
#include "interface/texture.h"

class Button;

using ButtonColours_t = std::array<VECTOR4<float, float, float, float>, 4>;

// The look and behaviour of a kind of button. Copied member-wise: a copy shares the radio-group cell.
struct ButtonStyle_t {
  InterfaceSize_t size{0.0, 0.0, Pixels, Pixels};
  ButtonColours_t textColour{};              // labels: normal, hover, pressed, selected
  ButtonColours_t backColour{};              // ColorButton background: normal, pressed, hover, selected
  std::array<std::string, 4> texture;        // TextureButton images (UTF-8 paths): normal, hover, pressed, selected
  bool enabled = false;                      // a click may select the button
  bool toggleable = false;                   // a click on the selected button deselects it
  SharedPointer<Button*> group;              // radio group: names the selected member; empty = none
};

// The pointer entered a button while the hand was already showing, so the leave of the button it came from must
// not turn the arrow back on. Touched only under the interface locks.
extern bool HandCursorKept;

class Button : public InterfaceObject {
 public:
  Button(InterfaceObject* parent, InterfaceObject* relativeTo, const InterfaceSize_t& size,
         const InterfacePosition_t& position, const VECTOR4<float, float, float, float>& textNormal,
         const VECTOR4<float, float, float, float>& textHover, const VECTOR4<float, float, float, float>& textPressed,
         bool enabled, bool toggleable, SharedPointer<Button*> group,
         const VECTOR4<float, float, float, float>& textSelected, bool draggable,
         const VECTOR4<int, int, int, int>& dragBounds);
  // Size, label colours and the selection flags from Interface::defaultButtonStyle; no group, not draggable.
  Button(InterfaceObject* parent, InterfaceObject* relativeTo, const InterfacePosition_t& position);
  // Clears the group cell when it names this button.
  ~Button() override;

  int GetType() override { return static_cast<int>(EInterfaceType::Button); }
  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnUpdateLayout() override;
  void OnMouseEnter(const VECTOR2<int, int>& pos) override;
  void OnMouseLeave(const VECTOR2<int, int>& pos) override;
  void OnClick(const VECTOR2<int, int>& pos) override;
  void OnHidden() override;
  void OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) override;

  // The selection logic of a click; screens also call it to select without a mouse click.
  void Click();
  // Adds a label: a text with the button as parent, centred both ways in its box, in the normal label colour, and
  // clipped like the button's earlier labels.
  void AddText(Graphics::Device_t* device, const InterfaceSize_t& size, const InterfacePosition_t& position,
               const std::u32string& text, const FontSize_t& font,
               const SharedPointer<Graphics::TextLayout_t>& layout);
  void AddText(Graphics::Device_t* device, const InterfaceSize_t& size, const InterfacePosition_t& position,
               const std::string& text, const FontSize_t& font, const SharedPointer<Graphics::TextLayout_t>& layout);

  // 0 normal, 1 hover, 2 pressed, 3 selected: the index into textColour of the current look.
  int LabelState() const;

  ButtonColours_t textColour;  // normal, hover, pressed, selected
  std::vector<SharedPointer<InterfaceText>> texts;
  bool enabled = false;
  bool toggleable = false;
  bool selected = false;
  SharedPointer<Button*> group;
  // The clip rectangle last handed to the button, for labels added later. (The button's own effective clip is
  // InterfaceObject::clipRect; this one keeps the rectangle and mode as handed.)
  VECTOR4<int, int, int, int> handedClipRect{0, 0, 0, 0};
  bool clipIntersect = false;
  bool hasClipRect = false;
};

class ColorButton : public Button {
 public:
  // device is accepted for the callers' sake; unused is ignored (such a button never toggles).
  ColorButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
              const InterfaceSize_t& size, const InterfacePosition_t& position,
              const VECTOR4<float, float, float, float>& textNormal,
              const VECTOR4<float, float, float, float>& textHover,
              const VECTOR4<float, float, float, float>& textPressed,
              const VECTOR4<float, float, float, float>& backNormal,
              const VECTOR4<float, float, float, float>& backPressed,
              const VECTOR4<float, float, float, float>& backHover, bool enabled, bool unused,
              SharedPointer<Button*> group, const VECTOR4<float, float, float, float>& textSelected,
              const VECTOR4<float, float, float, float>& backSelected, bool draggable,
              const VECTOR4<int, int, int, int>& dragBounds);
  // Everything from the style (a copy of its group cell included); not draggable, though dragBounds is stored.
  ColorButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
              const InterfacePosition_t& position, const ButtonStyle_t& style, int unused,
              const VECTOR4<int, int, int, int>& dragBounds);

  int GetType() override { return static_cast<int>(EInterfaceType::ColorButton); }
  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnUpdateLayout() override;
  void OnHidden() override;
  void OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) override;

  ButtonColours_t backColour;  // normal, pressed, hover, selected
  InterfaceColorRect background;
};

class TextureButton : public Button {
 public:
  // The three label colours are ignored: normal, hover and pressed labels are opaque white.
  TextureButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                const InterfaceSize_t& size, const InterfacePosition_t& position,
                const VECTOR4<float, float, float, float>& unusedNormal,
                const VECTOR4<float, float, float, float>& unusedHover,
                const VECTOR4<float, float, float, float>& unusedPressed,
                const SharedPointer<TextureEntry_t>& textureNormal, const SharedPointer<TextureEntry_t>& textureHover,
                const SharedPointer<TextureEntry_t>& texturePressed, bool enabled, bool toggleable,
                SharedPointer<Button*> group, const VECTOR4<float, float, float, float>& textSelected,
                const SharedPointer<TextureEntry_t>& textureSelected);
  // Loads the style's four images through the texture cache with device; an image that does not load draws
  // nothing in its state.
  TextureButton(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                const InterfacePosition_t& position, const ButtonStyle_t& style);

  int GetType() override { return static_cast<int>(EInterfaceType::TextureButton); }
  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnUpdateLayout() override;
  void OnHidden() override;
  void OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) override;

  // Declared in this order so that they are destroyed selected first, normal last.
  InterfaceTexture normalTexture;
  InterfaceTexture hoverTexture;
  InterfaceTexture pressedTexture;
  InterfaceTexture selectedTexture;
};
