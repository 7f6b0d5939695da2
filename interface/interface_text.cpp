/*
 * Implements a text control whose owned text object draws the text into a texture the size of the
 * control's pixel box. A quad (rect) then draws that texture in one colour, with an optional drop
 * shadow. The public constructors forward to the private tagged constructor, which places the quad
 * and builds the text object through MakeTextObject. A size change rebuilds the text object, while
 * position and shadow changes only reshape the quad through UpdateRect. SetText sets textChanged
 * so the next layout pass measures again, and OnLayoutApplied clears it.
 */
#include "interface/interface_text.h"

#include <algorithm>
#include <cmath>

#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/text/text.h"
#include "interface/interface.h"

namespace {

// The line limit of a text whose height is measured in lines (h of a TextHeight size); 0 for any other size.
std::uint64_t MaxLines(const InterfaceSize_t& size) {
  // The negated test also sends NaN to 0, along with values below one line; for example, h = 2.7
  // gives a limit of 2 lines.
  if (size.hUnit != TextHeight || !(size.h >= 1.0)) return 0;
  // The literal rounds to 2^64, which the cast could not hold, so values at or above it are
  // clamped.
  if (size.h >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(size.h);
}

VECTOR2<unsigned, unsigned> Box(const VECTOR2<int, int>& size) {
  // Negative sizes become 0 on each axis; for example, {-3, 40} gives {0, 40}.
  return {static_cast<unsigned>(std::max(size.x, 0)), static_cast<unsigned>(std::max(size.y, 0))};
}

}  // namespace

InterfaceText::InterfaceText(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                             const InterfaceSize_t& size_, const InterfacePosition_t& position_,
                             const std::u32string& text, const FontSize_t& font_,
                             const VECTOR4<float, float, float, float>& colour_, int hAlign, int vAlign, bool,
                             const SharedPointer<Graphics::TextLayout_t>& layout,
                             const std::vector<InterfaceTextLink_t>&)
    : InterfaceText(Truncating{}, device, parent, relativeTo, size_, position_, text, font_, colour_, hAlign, vAlign,
                    false, layout) {}

InterfaceText::InterfaceText(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                             const InterfaceSize_t& size_, const InterfacePosition_t& position_,
                             const std::string& text, const FontSize_t& font_,
                             const VECTOR4<float, float, float, float>& colour_, int hAlign, int vAlign, bool truncate,
                             const SharedPointer<Graphics::TextLayout_t>& layout,
                             const std::vector<InterfaceTextLink_t>&)
    : InterfaceText(Truncating{}, device, parent, relativeTo, size_, position_, Utf8ToUtf32(text), font_, colour_,
                    hAlign, vAlign, truncate, layout) {}

InterfaceText::InterfaceText(Truncating, Graphics::Device_t* device, InterfaceObject* parent,
                             InterfaceObject* relativeTo, const InterfaceSize_t& size_,
                             const InterfacePosition_t& position_, const std::u32string& text, const FontSize_t& font_,
                             const VECTOR4<float, float, float, float>& colour_, int hAlign, int vAlign, bool truncate,
                             const SharedPointer<Graphics::TextLayout_t>& layout)
    : InterfaceRenderObject(InterfaceParent_t(parent, false), relativeTo, size_, position_, false, false, &text, &font_,
                            layout, {0, 0, 0, 0}),
      colour(colour_),
      font(font_) {
  // The quad is placed on the plain box with full texture coordinates; a shadow later grows it
  // through UpdateRect.
  rect.Update(nullptr, pixelPosition, pixelSize, {0, 0}, {1, 1}, 0);
  MakeTextObject(device, text, hAlign, vAlign, truncate, layout);
  clickThrough = true;
}

InterfaceText::~InterfaceText() { delete textObject; }

void InterfaceText::MakeTextObject(Graphics::Device_t* device, const std::u32string& text, int hAlign, int vAlign,
                                   bool truncate, SharedPointer<Graphics::TextLayout_t> layout) {
  // Any previous object is freed first, so a rebuild does not leak; textObject stays null if no
  // device is found.
  delete textObject;
  textObject = nullptr;
  Graphics::Device_t* maker = device ? device : GraphicsDevice;
  // Without a device the control has no text object, so GetLayoutText returns false and Render
  // draws nothing.
  if (!maker) return;
  // The font size in pixels follows the window height, and MaxLines caps the lines only for
  // TextHeight sizes.
  maker->CreateText(&textObject, Box(pixelSize), static_cast<float>(FontPixelSize(font, Interface::windowSize.height)),
                    text, hAlign, vAlign, truncate, std::move(layout), MaxLines(size));
}

bool InterfaceText::GetLayoutText(const std::u32string** text, const FontSize_t** fontOut) {
  if (!textObject) return false;
  *text = &textObject->text;
  *fontOut = &font;
  return true;
}

void InterfaceText::SetText(Graphics::Device_t* device, Graphics::DeviceContext_t* context,
                            const std::u32string& text) {
  // Setting the same text again leaves textChanged alone, so no remeasure is triggered.
  if (!textObject || textObject->text == text) return;
  textChanged = true;
  textObject->text = text;
  textObject->Update(device ? device : GraphicsDevice, context);
}

void InterfaceText::UpdateRect(Graphics::Device_t*, Graphics::DeviceContext_t* context, VECTOR2<int, int> size_,
                               VECTOR2<int, int> position_) {
  if (shadowSize == 0) {
    rect.Update(context, position_, size_, {0, 0}, {1, 1}, 0);
    return;
  }
  // The quad reaches e pixels beyond the box on every side; the texture coordinates reach as far in the texture's
  // own scale, so the text keeps its size. An empty side has no scale to keep.
  const int e = static_cast<int>(std::ceil(shadowSize));
  // For example, shadowSize 2.5 gives e = 3; a 100x20 box becomes a 106x26 quad with u = 0.03 and
  // v = 0.15.
  const float u = size_.x > 0 ? static_cast<float>(e) / static_cast<float>(size_.x) : 0.0f;
  const float v = size_.y > 0 ? static_cast<float>(e) / static_cast<float>(size_.y) : 0.0f;
  rect.Update(context, {position_.x - e, position_.y - e}, {size_.x + 2 * e, size_.y + 2 * e}, {-u, -v}, {1 + u, 1 + v},
              0);
}

void InterfaceText::SetShadow(Graphics::Device_t* device, Graphics::DeviceContext_t* context,
                              const VECTOR4<float, float, float, float>& colour_, float size_) {
  shadowColour = colour_;
  float s = 0;
  // For example, 0.5 or -2 become 1, 10 becomes 7, and 4 stays 4.
  if (size_ != 0) s = !(size_ >= 1.0f) ? 1.0f : std::min(size_, 7.0f);  // NaN and anything up to 1 give 1
  // The colour is already stored, so only an unchanged size skips reshaping the quad.
  if (s == shadowSize) return;
  shadowSize = s;
  // A shadow of size 1 has no falloff: its scale would be 1 / 0.
  shadowScale = s > 1.0f ? 1.0f / (s - 1.0f) : 0.0f;
  UpdateRect(device, context, pixelSize, pixelPosition);
}

void InterfaceText::OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
  UpdateRect(device, context, pixelSize, pixelPosition);
}

void InterfaceText::OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
  // The layout fits only a box of the size it was made for (the quad itself is larger with a shadow).
  const bool sameSize = textObject && textObject->box == Box(pixelSize);
  UpdateRect(device, context, pixelSize, pixelPosition);
  if (!textObject) return;
  // These are copied out because MakeTextObject deletes the object they live in.
  const std::u32string text = textObject->text;
  const int hAlign = textObject->hAlign, vAlign = textObject->vAlign;
  const bool truncate = textObject->truncate;
  SharedPointer<Graphics::TextLayout_t> layout = sameSize ? textObject->GetLayout() : nullptr;
  MakeTextObject(device, text, hAlign, vAlign, truncate, std::move(layout));
}

// A shadowed text returns a distinct render type, so it can be drawn apart from plain text.
ERenderType InterfaceText::GetRenderType() { return shadowSize != 0 ? ERenderType::TextShadow : ERenderType::Text; }

void InterfaceText::Render(Graphics::DeviceContext_t* context) {
  // A text without a texture or quad is skipped, with no draw call made.
  if (!textObject || !rect.vertexBuffer) return;
  ID3D11ShaderResourceView** view = textObject->GetShaderResourceView();
  if (!view || !*view) return;
  const UINT stride = sizeof(InterfaceVertex_t), offset = 0;
  context->IASetVertexBuffers(0, 1, &rect.vertexBuffer, &stride, &offset);
  // The shared quad index buffer supplies the 6 indices of the quad's two triangles drawn below.
  context->IASetIndexBuffer(QuadIndexBuffer, DXGI_FORMAT_R16_UINT, 0);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->PSSetShaderResources(0, 1, view);
  SetColorConstants(context, colour, shadowColour, shadowSize, shadowScale);
  context->DrawIndexed(6, 0, 0);
}
