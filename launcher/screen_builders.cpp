/*
 * Builds the launcher's interface objects with shared defaults so that each screen supplies only
 * what differs. Placed and Beside turn pixel offsets into InterfacePosition_t values and differ
 * only in the relation: InsideParent, or the given one against a relative-to object. AddText is
 * the only builder that attaches its object, through Attach, to the parent or to the root objects.
 * AddField, AddStyleButton, AddTextureButton and AddCheckBox return their objects for the caller
 * to attach. AddStyleButton and AddCheckBox measure the translated text first and size their
 * objects from it.
 */
#include "launcher/screen_builders.h"

#include "interface/interface.h"
#include "process/translations.h"

namespace screens {

InterfacePosition_t Placed(double x, double y, int hAlign, int vAlign, int z, bool relativeDepth) {
  // Depth is relative to the parent when the flag is set (1) and absolute otherwise (0); both
  // offset units are pixels, and the margin is the default one.
  return InterfacePosition_t(x, y, z, Pixels, Pixels, relativeDepth ? 1 : 0, hAlign, vAlign, InsideParent, {0, 0},
                             InterfaceMargin_t());
}

InterfacePosition_t TopCentre(double y, double x) { return Placed(x, y, Center, Start); }

InterfacePosition_t Beside(int relation, double x, double y, int hAlign, int vAlign, int z, bool relativeDepth) {
  return InterfacePosition_t(x, y, z, Pixels, Pixels, relativeDepth ? 1 : 0, hAlign, vAlign, relation, {0, 0},
                             InterfaceMargin_t());
}

void Attach(InterfaceObject* parent, const SharedPointer<InterfaceObject>& child) {
  if (parent) {
    parent->AddChild(child);
  } else {
    Interface::AddRootObject(child);
  }
}

SharedPointer<InterfaceText> AddText(Graphics::Device_t* device, InterfaceObject* parent, const InterfaceSize_t& size,
                                     const InterfacePosition_t& position, const std::string& text,
                                     const FontSize_t& font, const VECTOR4<float, float, float, float>& colour,
                                     int hAlign, int vAlign) {
  // The parent goes to the constructor and also receives the child through Attach; with a null
  // parent the text becomes a root object instead.
  SharedPointer<InterfaceText> object(new InterfaceText(device, parent, nullptr, size, position, text, font, colour,
                                                        hAlign, vAlign, false, {}));
  Attach(parent, object);
  return object;
}

SharedPointer<InterfaceTextArea> AddField(Graphics::Device_t* device, InterfaceObject* parent,
                                          const InterfacePosition_t& position, std::uint64_t maxLength,
                                          bool password, const std::string& placeholderKey,
                                          const std::u32string& initialText) {
  // The field's size is fixed at 200 × 30 whatever it holds, and it is returned unattached.
  SharedPointer<InterfaceTextArea> field(new InterfaceTextArea(
      device, parent, nullptr, PixelSize(200, 30), position, maxLength, FontSize_t(18),
      InterfaceMargin_t(10.0f, Pixels), 0, initialText, ColorRGBA(255, 255, 255, 40), password, 0));
  // An empty key means no placeholder, so Translate is never called for an empty key.
  if (!placeholderKey.empty()) {
    // Shown by the field while it is empty and unfocused; the field owns it (not a child).
    SharedPointer<InterfaceObject> placeholder(new InterfaceText(
        device, field.Get(), nullptr, PixelSize(180, 30), Placed(10, 0, Start, Center), Translate(placeholderKey),
        TextFontSize, ColorRGBA(180, 180, 180, 255), Start, Center, false, {}));
    field->SetPlaceholder(placeholder);
  }
  return field;
}

InterfaceSize_t CaptionSize(Graphics::Device_t* device, const std::string& text, const FontSize_t& font,
                            int wrapWidth) {
  const VECTOR2<unsigned, unsigned> measured = Interface::MeasureText(device, wrapWidth, text, font);
  return PixelSize(measured.x, measured.y);
}

SharedPointer<ColorButton> AddStyleButton(Graphics::Device_t* device, InterfaceObject* parent,
                                          const InterfacePosition_t& position, ButtonStyle_t& style,
                                          const std::string& captionKey, const FontSize_t& font,
                                          const InterfaceObject::EventCallback& onClick) {
  const std::string caption = Translate(captionKey);
  // This writes into the caller's style, so a style shared by several buttons keeps the size of
  // the caption measured last.
  style.size = CaptionSize(device, caption, font);
  SharedPointer<ColorButton> button(new ColorButton(device, parent, nullptr, position, style, 0, {0, 0, 0, 0}));
  // The caption fills the whole button, 100 % of its width and height, aligned to its top-left
  // corner.
  button->AddText(device, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
                  Placed(0, 0, Start, Start), caption, font, {});
  // An empty callback installs no click handler at all.
  if (onClick) button->SetOnClick(onClick, {}, nullptr);
  return button;
}

SharedPointer<TextureButton> AddTextureButton(Graphics::Device_t* device, InterfaceObject* parent,
                                              InterfaceObject* relativeTo, const InterfacePosition_t& position,
                                              double w, double h, const std::string& normal,
                                              const std::string& hover, const std::string& pressed, bool enabled,
                                              const InterfaceObject::EventCallback& onClick) {
  ButtonStyle_t style;
  style.size = PixelSize(w, h);
  style.texture = {normal, hover, pressed, std::string()};
  style.enabled = enabled;
  SharedPointer<TextureButton> button(new TextureButton(device, parent, relativeTo, position, style));
  if (onClick) button->SetOnClick(onClick, {}, nullptr);
  return button;
}

CheckBox_t AddCheckBox(Graphics::Device_t* device, InterfaceObject* parent, double y, const std::string& labelKey,
                       const FontSize_t& font, double labelHeight) {
  const std::string label = Translate(labelKey);
  // The label's measured width sets both the label's size and the box's shift below.
  const int w = static_cast<int>(Interface::MeasureText(device, 1000, label, font).x);
  ButtonStyle_t style;
  style.size = PixelSize(25, 25);
  style.texture = {"data/textures/checkbox.dds", "data/textures/checkbox_hover.dds",
                   "data/textures/checkbox_pressed.dds", "data/textures/checkbox_checked.dds"};
  style.enabled = true;
  style.toggleable = true;
  CheckBox_t pair;
  // Shifted left by half the label so that box and label are centred together.
  pair.box.Reset(new TextureButton(device, parent, nullptr, TopCentre(y, -(w / 2) - 3), style));
  // The label is placed against the box, 6 px to its right and vertically centred, so it follows
  // the box. With w = 101 the box sits at x = -53 from the centre, since 101 / 2 is 50 in integer
  // division.
  pair.label.Reset(new InterfaceText(device, parent, pair.box.Get(), PixelSize(w, labelHeight),
                                     Beside(RightOf, 6, 0, Start, Center), label, font, White, Start, Center, false,
                                     {}));
  // Neither object is attached here; the caller adds box and label to the parent.
  return pair;
}

}  // namespace screens
