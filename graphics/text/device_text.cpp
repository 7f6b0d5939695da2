// The device's text operations: text objects and text layouts.
#include "graphics/dx11.h"
#include "graphics/text/dx11_text.h"
#include "graphics/text/text_layout.h"

// The new text is laid out and uploaded through this device during construction. The layout is
// moved into it.
void Dx11Device_t::CreateText(Graphics::Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                              const std::u32string& text, int hAlign, int vAlign, bool truncate,
                              SharedPointer<Graphics::TextLayout_t> layout, std::uint64_t maxLines) {
  *out = new Dx11Text(this, box, fontSize, text, hAlign, vAlign, truncate, std::move(layout), maxLines);
}

// Multi-colour text objects are not offered: nothing in the launcher makes one.
void Dx11Device_t::CreateTextMultiColor(Graphics::Text_t** out, const VECTOR2<unsigned, unsigned>&, float,
                                        const std::u32string&, int, int, bool, SharedPointer<Graphics::TextLayout_t>,
                                        std::uint64_t) {
  *out = nullptr;
}

// As with the call before, no object is made: *out is always null, and callers have to test it
// before use.
void Dx11Device_t::CreateTextMultiColorRendered(Graphics::Text_t** out, const VECTOR2<unsigned, unsigned>&, float,
                                                const std::u32string&, int, int, bool,
                                                SharedPointer<Graphics::TextLayout_t>, std::uint64_t) {
  *out = nullptr;
}

// The layout comes from MakeTextLayout alone; none of this device's state is used.
void Dx11Device_t::CreateTextLayout(SharedPointer<Graphics::TextLayout_t>* out, int maxWidth,
                                    const std::u32string& text, const FontSize_t& font) {
  *out = MakeTextLayout(maxWidth, text, font);
}

// This is the same as CreateTextLayout with a cap of maxLines lines. truncated is handed on
// unchanged to MakeTextLayoutMaxLines.
void Dx11Device_t::CreateTextLayoutMaxLines(SharedPointer<Graphics::TextLayout_t>* out, int maxWidth,
                                            const std::u32string& text, const FontSize_t& font, std::uint64_t maxLines,
                                            bool* truncated) {
  *out = MakeTextLayoutMaxLines(maxWidth, text, font, maxLines, truncated);
}
