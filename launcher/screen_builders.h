// Small builders shared by the screen code: placements, texts, fields, buttons made from a style, check boxes.
// AddText attaches its text to the parent at once; fields, buttons and check boxes are attached by the caller, in
// the order the screens fix. All run under the three interface locks.
#pragma once

#include <string>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"
#include "interface/button.h"
#include "interface/interface_text.h"
#include "interface/object.h"
#include "interface/text_area.h"
#include "interface/units.h"
#include "launcher/screens.h"

namespace Graphics {
class Device_t;
}

namespace screens {

inline const VECTOR4<float, float, float, float> White{1.0f, 1.0f, 1.0f, 1.0f};
inline const VECTOR4<float, float, float, float> ErrorRed{0.8f, 0.0f, 0.0f, 1.0f};

inline InterfaceSize_t PixelSize(double w, double h) { return InterfaceSize_t(w, h, Pixels, Pixels); }

// Inside the parent (or the window), aligned as asked, offset in pixels, z levels above the parent (relative) or
// at depth z (absolute).
InterfacePosition_t Placed(double x, double y, int hAlign, int vAlign, int z = 1, bool relativeDepth = true);
// Horizontally centred, aligned to the top, offset (x, y), one level above the parent.
InterfacePosition_t TopCentre(double y, double x = 0);
// Against a relative-to object (LeftOf, RightOf, Below ...).
InterfacePosition_t Beside(int relation, double x, double y, int hAlign, int vAlign, int z = 1,
                           bool relativeDepth = true);

// Adds child to parent, or to the root objects when parent is null.
void Attach(InterfaceObject* parent, const SharedPointer<InterfaceObject>& child);

// A text (UTF-8), white unless stated, not truncated.
SharedPointer<InterfaceText> AddText(Graphics::Device_t* device, InterfaceObject* parent, const InterfaceSize_t& size,
                                     const InterfacePosition_t& position, const std::string& text,
                                     const FontSize_t& font,
                                     const VECTOR4<float, float, float, float>& colour = White,
                                     int hAlign = Center, int vAlign = Center);

// A sign-in field: 200 × 30, 18 px, padding 10, white at alpha 40; a placeholder of the translated key unless empty.
SharedPointer<InterfaceTextArea> AddField(Graphics::Device_t* device, InterfaceObject* parent,
                                          const InterfacePosition_t& position, std::uint64_t maxLength,
                                          bool password, const std::string& placeholderKey = "",
                                          const std::u32string& initialText = U"");

// A coloured-text button made from style, exactly as large as its caption (the translated key at font, measured
// with wrap width 1000): the style's size is set first. Clicks run onClick.
SharedPointer<ColorButton> AddStyleButton(Graphics::Device_t* device, InterfaceObject* parent,
                                          const InterfacePosition_t& position, ButtonStyle_t& style,
                                          const std::string& captionKey, const FontSize_t& font,
                                          const InterfaceObject::EventCallback& onClick);

// A button whose images are the style's paths, size w × h, clicks running onClick (when set).
SharedPointer<TextureButton> AddTextureButton(Graphics::Device_t* device, InterfaceObject* parent,
                                              InterfaceObject* relativeTo, const InterfacePosition_t& position,
                                              double w, double h, const std::string& normal,
                                              const std::string& hover, const std::string& pressed, bool enabled,
                                              const InterfaceObject::EventCallback& onClick);

struct CheckBox_t {
  SharedPointer<TextureButton> box;
  SharedPointer<InterfaceText> label;
};
// A 25 × 25 toggle box and its label right of it, centred together at top-centre y.
CheckBox_t AddCheckBox(Graphics::Device_t* device, InterfaceObject* parent, double y, const std::string& labelKey,
                       const FontSize_t& font, double labelHeight);

// The translated caption of a key, measured at font with wrap width 1000.
InterfaceSize_t CaptionSize(Graphics::Device_t* device, const std::string& text, const FontSize_t& font,
                            int wrapWidth = 1000);

}  // namespace screens
