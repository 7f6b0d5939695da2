// InterfaceText: a piece of text in the interface tree, rendered by its text object into a texture the size of the
// control and drawn as one quad in one colour, optionally over a drop shadow. Its size may follow the text (the
// TextHeight unit and the FitTextWidth flag).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/graphics.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"
#include "interface/object.h"
#include "interface/render.h"

// A clickable range of a text; no text of the launcher has one, and InterfaceText ignores them.
struct InterfaceTextLink_t {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string target;
};

class InterfaceText : public InterfaceRenderObject {
 public:
  // The bool is not used: this form never truncates (a text-height size with a line count still limits the lines).
  InterfaceText(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                const InterfaceSize_t& size, const InterfacePosition_t& position, const std::u32string& text,
                const FontSize_t& font, const VECTOR4<float, float, float, float>& colour, int hAlign, int vAlign,
                bool unused, const SharedPointer<Graphics::TextLayout_t>& layout,
                const std::vector<InterfaceTextLink_t>& links = {});
  // truncate: shorten the text with "..." to fit the control.
  InterfaceText(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                const InterfaceSize_t& size, const InterfacePosition_t& position, const std::string& text,
                const FontSize_t& font, const VECTOR4<float, float, float, float>& colour, int hAlign, int vAlign,
                bool truncate, const SharedPointer<Graphics::TextLayout_t>& layout,
                const std::vector<InterfaceTextLink_t>& links = {});
  ~InterfaceText() override;

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceText); }
  bool HasLayoutChanged() override { return textChanged; }
  void OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnLayoutApplied() override { textChanged = false; }
  bool GetLayoutText(const std::u32string** text, const FontSize_t** font) override;
  ERenderType GetRenderType() override;
  void Render(Graphics::DeviceContext_t* context) override;

  // Shows another text (nothing happens when it is the one shown); the next layout pass measures the control again.
  void SetText(Graphics::Device_t* device, Graphics::DeviceContext_t* context, const std::u32string& text);
  // Size 0 removes the shadow; any other size is kept within 1 to 7 pixels. The colour is taken in any case.
  void SetShadow(Graphics::Device_t* device, Graphics::DeviceContext_t* context,
                 const VECTOR4<float, float, float, float>& colour, float size);
  // Places the quad on the control's pixel rectangle, grown on every side by the shadow's reach.
  void UpdateRect(Graphics::Device_t* device, Graphics::DeviceContext_t* context, VECTOR2<int, int> size,
                  VECTOR2<int, int> position);

  InterfaceRect rect;
  bool textChanged = false;
  float shadowSize = 0;   // 0: no shadow; else 1 to 7
  float shadowScale = 0;  // 1 / (shadowSize - 1); 0 for the sizes 0 and 1
  VECTOR4<float, float, float, float> shadowColour{0, 0, 0, 0};
  VECTOR4<float, float, float, float> colour;  // rewritten by buttons before each draw
  FontSize_t font;
  Graphics::Text_t* textObject = nullptr;  // owned

 private:
  struct Truncating {};
  InterfaceText(Truncating, Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                const InterfaceSize_t& size, const InterfacePosition_t& position, const std::u32string& text,
                const FontSize_t& font, const VECTOR4<float, float, float, float>& colour, int hAlign, int vAlign,
                bool truncate, const SharedPointer<Graphics::TextLayout_t>& layout);
  void MakeTextObject(Graphics::Device_t* device, const std::u32string& text, int hAlign, int vAlign, bool truncate,
                      SharedPointer<Graphics::TextLayout_t> layout);
};
