// The render queue and the renderer's state changes, seen through the recording back end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "platform/d3d11_testing.h"
#include "tests/support/render_fixture.h"

namespace interface_test {
namespace {

using platform::d3d11::Call;
using platform::d3d11::RecordedCall;

// Opaque white, the colour Add gives a quad by default; kRed differs from it in green and blue,
// which the colour tests read back from the constant buffer.
const VECTOR4<float, float, float, float> kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const VECTOR4<float, float, float, float> kRed{1.0f, 0.0f, 0.0f, 1.0f};

// A position at pixel (x, y) inside the parent, start-aligned on both axes, with no offset or
// margin; its sixth argument is 0, where Place in the units tests passes 1.
InterfacePosition_t Absolute(int x, int y, int depth) {
  return InterfacePosition_t(x, y, depth, Pixels, Pixels, 0, Start, Start, InsideParent, {0, 0}, {});
}

// Fixture that renders through the recording back end in a 200 x 100 window, so each test can read
// back the calls the renderer made; the window size is why the full-window scissor reads
// 0,0,200,100.
class Recording : public RendererTest {
 protected:
  Recording() : RendererTest(platform::d3d11::Backend::Recording, 200, 100) {}

  // Labels each shared shader, layout, constant buffer and sampler so that recorded calls print as
  // readable strings; any object without a label prints as "?".
  void SetUp() override {
    RendererTest::SetUp();
    names[Dx11Object(InterfaceVertexShader)] = "interface_VS";
    names[Dx11Object(InterfaceInputLayout)] = "layout";
    names[Dx11Object(TextPixelShader)] = "text_PS";
    names[Dx11Object(TextShadowPixelShader)] = "text_shadow_PS";
    names[Dx11Object(ColorPixelShader)] = "color_PS";
    names[Dx11Object(InterfaceTexturePixelShader)] = "interfacetexture_PS";
    names[MatrixConstantBuffer] = "matrix";
    names[ColorConstantBuffer] = "colours";
    names[PaletteConstantBuffer] = "palette";
    names[PointWrapSampler] = "pointWrap";
    names[LinearClampSampler] = "linearClamp";
    names[PointBorderSampler] = "pointBorder";
  }

  // Draws a frame and returns what the interface did, one entry per draw: the quad drawn and, before it, the
  // pipeline bindings and scissor rectangles set since the previous draw.
  struct Draw {
    std::string quad;
    std::vector<std::string> bindings;
  };
  // Calls made by BeginFrame are taken and thrown away first, so only what Interface::Render
  // records is parsed. Each binding call appends a label. IASetVertexBuffers only notes which quad
  // is bound. DrawIndexed closes an entry with that quad and the labels gathered since the
  // previous draw. The raw calls stay in calls for CountCalls.
  std::vector<Draw> RenderFrame() {
    BeginFrame();
    platform::d3d11::TakeRecordedCalls(RawContext());
    EXPECT_TRUE(Interface::Render(GraphicsContext));
    calls = platform::d3d11::TakeRecordedCalls(RawContext());
    std::vector<Draw> draws;
    std::vector<std::string> bindings;
    std::string quad;
    for (const RecordedCall& call : calls) {
      // Name of the call's i-th object, or "-" when the call carried fewer objects.
      auto object = [&](std::size_t i = 0) { return i < call.objects.size() ? Name(call.objects[i]) : "-"; };
      switch (call.call) {
        // The topology is printed as its numeric value, so a frame's first list begins "topology
        // 4".
        case Call::IASetPrimitiveTopology: bindings.push_back("topology " + std::to_string(call.arguments.at(0))); break;
        case Call::VSSetConstantBuffers: bindings.push_back("VS cb " + object()); break;
        case Call::IASetInputLayout: bindings.push_back("input " + object()); break;
        case Call::VSSetShader: bindings.push_back("VS " + object()); break;
        case Call::PSSetConstantBuffers: bindings.push_back("PS cb " + object()); break;
        case Call::PSSetSamplers: bindings.push_back("sampler " + object()); break;
        case Call::PSSetShader: bindings.push_back("PS " + object()); break;
        // Only the first rectangle is kept, printed as left,top,right,bottom; the whole window
        // prints as "scissor 0,0,200,100".
        case Call::RSSetScissorRects: {
          const D3D11_RECT& r = call.rects.at(0);
          bindings.push_back("scissor " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                             std::to_string(r.right) + "," + std::to_string(r.bottom));
          break;
        }
        // A vertex buffer names the quad rather than a binding, and it carries over to later draws
        // until another buffer is bound.
        case Call::IASetVertexBuffers: quad = object(); break;
        case Call::DrawIndexed:
          draws.push_back({quad, bindings});
          bindings.clear();
          break;
        // Other calls, such as Map on the colour buffer, stay out of the entries; CountCalls finds
        // them in calls.
        default: break;
      }
    }
    // A binding recorded after the last draw means state was set for a quad that drew nothing,
    // which an empty-clipped quad must not do.
    EXPECT_TRUE(bindings.empty()) << "bindings after the last draw";
    // Rendering drains the queue, so the next frame starts from an empty one.
    EXPECT_TRUE(RenderQueue.empty());
    return draws;
  }

  static std::vector<std::string> Quads(const std::vector<Draw>& draws) {
    std::vector<std::string> out;
    for (const Draw& draw : draws) out.push_back(draw.quad);
    return out;
  }

  std::string Name(const void* object) const {
    const auto it = names.find(object);
    return it == names.end() ? "?" : it->second;
  }

  // Quads are known by their vertex buffers.
  SharedPointer<Quad> Add(InterfaceObject* parent, const std::string& name, const InterfacePosition_t& position,
                          ERenderType type, VECTOR4<float, float, float, float> colour = kWhite) {
    // Every quad is 20 x 10 pixels; its vertex buffer is registered under its name so that
    // RenderFrame can tell the draws apart.
    SharedPointer<Quad> quad = AddQuad(parent, name, PixelSize(20, 10), position, type, colour);
    names[quad->rect.vertexBuffer] = name;
    return quad;
  }

  // Counts calls of one kind whose first object is the given one, over the most recent RenderFrame
  // only; for example, Map on ColorConstantBuffer counts that frame's colour writes.
  int CountCalls(Call kind, const void* object) const {
    int count = 0;
    for (const RecordedCall& call : calls)
      if (call.call == kind && !call.objects.empty() && call.objects[0] == object) ++count;
    return count;
  }

  // Labels keyed by device object or vertex buffer; Add extends the map as quads are made.
  std::map<const void*, std::string> names;
  // Recorded calls of the latest RenderFrame, replaced by each call to it.
  std::vector<RecordedCall> calls;
};

// Depth first, then render type, then the order of the tree walk (not where the objects lie in memory).
TEST_F(Recording, DrawOrderIsDepthThenTypeThenTreeOrder) {
  SharedPointer<Quad> root = Add(nullptr, "root", At(0, 0, 0), ERenderType::Color);
  // "late" is made first, so that it usually lies lower in memory than "early", but it is added after it.
  SharedPointer<Quad> late(new Quad("late", root.Get(), PixelSize(20, 10), At(0, 0, 1), ERenderType::Color, kWhite));
  // Made without Add, so its vertex buffer is named here.
  names[late->rect.vertexBuffer] = "late";
  Add(root.Get(), "deep", At(0, 0, 2), ERenderType::Color);
  Add(root.Get(), "early", At(0, 0, 1), ERenderType::Color);
  Add(root.Get(), "text", At(0, 0, 1), ERenderType::Text);
  // Added after "early" and "text", so among the depth-1 colour quads it follows "early".
  root->AddChild(late);
  Add(root.Get(), "image", At(0, 0, 1), ERenderType::Texture);
  Add(root.Get(), "top", Absolute(0, 0, -1), ERenderType::Color);  // depth 0xFFFFFFFF unsigned: drawn last

  // The root at depth 0 comes first. At depth 1 the texture quad comes before the text quad, and
  // both come before the two colour quads, which keep the order they were added in. "deep" at
  // depth 2 follows, and "top" at depth -1 comes last.
  const std::vector<std::string> expected = {"root", "image", "text", "early", "late", "deep", "top"};
  EXPECT_EQ(Quads(RenderFrame()), expected);
  // A second frame gives the same order, so the sort does not carry over anything from the
  // previous frame's queue.
  EXPECT_EQ(Quads(RenderFrame()), expected);
}

TEST_F(Recording, StatesAreBoundOnlyWhenTheyChange) {
  // The root is a point-sampled texture; the others are placed with Absolute at depth 1, except
  // the shadow at depth 2, which is drawn last.
  SharedPointer<Quad> root = Add(nullptr, "point", At(0, 0, 1), ERenderType::Texture);
  Add(root.Get(), "linear", Absolute(0, 0, 1), ERenderType::TextureLinear);
  Add(root.Get(), "text", Absolute(0, 0, 1), ERenderType::Text);
  Add(root.Get(), "colour1", Absolute(0, 0, 1), ERenderType::Color);
  Add(root.Get(), "colour2", Absolute(0, 0, 1), ERenderType::Color);
  Add(root.Get(), "shadow", Absolute(0, 0, 2), ERenderType::TextShadow);

  const std::vector<Draw> draws = RenderFrame();
  ASSERT_EQ(Quads(draws), (std::vector<std::string>{"point", "linear", "text", "colour1", "colour2", "shadow"}));
  using Bindings = std::vector<std::string>;
  // The first draw of a frame sets every state, eight labels in this order: topology, the vertex
  // shader's matrix buffer, input layout, vertex shader, the pixel shader's colour buffer,
  // sampler, pixel shader and the full-window scissor.
  EXPECT_EQ(draws[0].bindings,
            (Bindings{"topology 4", "VS cb matrix", "input layout", "VS interface_VS", "PS cb colours",
                      "sampler pointWrap", "PS interfacetexture_PS", "scissor 0,0,200,100"}));
  EXPECT_EQ(draws[1].bindings, Bindings{"sampler linearClamp"});  // the two texture kinds share their shader
  // Text switches back to the point-wrap sampler and to its own pixel shader.
  EXPECT_EQ(draws[2].bindings, (Bindings{"sampler pointWrap", "PS text_PS"}));
  // The colour shader needs no sampler change, so only the shader is bound.
  EXPECT_EQ(draws[3].bindings, Bindings{"PS color_PS"});
  // A second colour quad in the same state binds nothing.
  EXPECT_EQ(draws[4].bindings, Bindings{});
  // The text shadow uses the point-border sampler and its own shader.
  EXPECT_EQ(draws[5].bindings, (Bindings{"sampler pointBorder", "PS text_shadow_PS"}));

  // Every frame starts the pipeline again.
  EXPECT_EQ(RenderFrame()[0].bindings.size(), 8u);
}

TEST_F(Recording, ScissorFollowsClipChangesAndEmptyClipsDrawNothing) {
  SharedPointer<Quad> root = Add(nullptr, "a", At(0, 0, 1), ERenderType::Color);
  SharedPointer<Quad> b = Add(root.Get(), "b", Absolute(0, 0, 1), ERenderType::Color);
  SharedPointer<Quad> clipped = Add(root.Get(), "clipped", Absolute(0, 0, 1), ERenderType::Color);
  // The clip's four fields go straight into the scissor's left, top, right and bottom, as draws[2]
  // shows.
  clipped->SetClipRect({10, 20, 60, 70}, false);
  SharedPointer<Quad> d = Add(root.Get(), "d", Absolute(0, 0, 1), ERenderType::Color);
  // Scrolled out of view: its clip is empty. Its kind sorts first, yet it may not touch the pipeline.
  SharedPointer<Quad> hidden = Add(root.Get(), "hidden", Absolute(0, 0, 1), ERenderType::TextShadow);
  // Left equals right, so this clip has no width.
  hidden->SetClipRect({30, 30, 30, 90}, false);
  SharedPointer<Quad> flat = Add(root.Get(), "flat", Absolute(0, 0, 1), ERenderType::Text);
  // Top 50 lies below bottom 40, so this clip has no height; as a text quad it would also sort
  // before the colour quads.
  flat->SetClipRect({0, 50, 100, 40}, false);

  const std::vector<Draw> draws = RenderFrame();
  ASSERT_EQ(Quads(draws), (std::vector<std::string>{"a", "b", "clipped", "d"}));
  // The first drawn quad ends its pipeline setup with the full-window scissor.
  EXPECT_EQ(draws[0].bindings.back(), "scissor 0,0,200,100");
  // Entry 6 of the full list is the pixel shader, and it is the colour shader, so neither skipped
  // text quad bound its shader first.
  EXPECT_EQ(draws[0].bindings.at(6), "PS color_PS");  // the first drawn entry starts the pipeline
  // b shares a's state, so nothing is bound.
  EXPECT_EQ(draws[1].bindings, std::vector<std::string>{});
  EXPECT_EQ(draws[2].bindings, std::vector<std::string>{"scissor 10,20,60,70"});
  // After the clipped quad, the full-window scissor is set again for d.
  EXPECT_EQ(draws[3].bindings, std::vector<std::string>{"scissor 0,0,200,100"});
  // Over the whole frame, neither text shader was bound.
  EXPECT_EQ(CountCalls(Call::PSSetShader, Dx11Object(TextShadowPixelShader)), 0);
  EXPECT_EQ(CountCalls(Call::PSSetShader, Dx11Object(TextPixelShader)), 0);
}

TEST_F(Recording, HiddenObjectsAreNotDrawnAndDisabledOnesAre) {
  SharedPointer<Quad> root = Add(nullptr, "root", At(0, 0, 1), ERenderType::Color);
  SharedPointer<Quad> hidden = Add(root.Get(), "hidden", At(0, 0, 1), ERenderType::Color);
  Add(hidden.Get(), "underHidden", At(0, 0, 1), ERenderType::Color);
  SharedPointer<Quad> disabled = Add(root.Get(), "disabled", At(0, 0, 1), ERenderType::Color);
  hidden->Hide();
  disabled->Disable();
  SharedPointer<Quad> hiddenRoot = Add(nullptr, "hiddenRoot", At(0, 0, 1), ERenderType::Color);
  hiddenRoot->Hide();
  // Hiding keeps a quad and its subtree out of the frame, at root level too; a disabled quad is
  // still drawn.
  EXPECT_EQ(Quads(RenderFrame()), (std::vector<std::string>{"root", "disabled"}));
}

// The colour constants are written only when they change, also across frames.
TEST_F(Recording, UnchangedColoursAreNotWrittenAgain) {
  // a and b share red, while c is white and one depth further, so white is the colour written
  // last.
  SharedPointer<Quad> root = Add(nullptr, "a", At(0, 0, 1), ERenderType::Color, kRed);
  Add(root.Get(), "b", Absolute(0, 0, 1), ERenderType::Color, kRed);
  SharedPointer<Quad> c = Add(root.Get(), "c", Absolute(0, 0, 2), ERenderType::Color, kWhite);
  RenderFrame();
  // Two writes: red once for a and b together, and white once for c.
  EXPECT_EQ(CountCalls(Call::Map, ColorConstantBuffer), 2);
  std::vector<std::uint8_t> bytes;
  UINT pitch = 0;
  ASSERT_TRUE(platform::d3d11::ReadSubresource(ColorConstantBuffer, 0, bytes, pitch));
  ASSERT_EQ(bytes.size(), sizeof(ColorConstants_t));
  ColorConstants_t constants;
  std::memcpy(&constants, bytes.data(), sizeof(constants));
  // Green is 1 only in white, so the buffer holds the colour written last.
  EXPECT_EQ(constants.colour1[1], 1.0f);  // white, the last colour drawn
  EXPECT_EQ(constants.colour2[2], 1.0f);

  c->colour = kRed;
  RenderFrame();
  // The buffer still holds white from the last frame, so a needs one write back to red, and b and
  // c, now red as well, need none.
  EXPECT_EQ(CountCalls(Call::Map, ColorConstantBuffer), 1);  // from white back to red once
  RenderFrame();
  // The buffer already holds red from the previous frame, so a frame of red quads writes nothing.
  EXPECT_EQ(CountCalls(Call::Map, ColorConstantBuffer), 0);
}

TEST_F(Recording, ColourConstantsHoldTheShadowFields) {
  SetColorConstants(GraphicsContext, kRed, kWhite, 2.5f, 0.25f);
  std::vector<std::uint8_t> bytes;
  UINT pitch = 0;
  ASSERT_TRUE(platform::d3d11::ReadSubresource(ColorConstantBuffer, 0, bytes, pitch));
  ColorConstants_t constants;
  std::memcpy(&constants, bytes.data(), sizeof(constants));
  // The shadow argument 2.5 gives a whole radius of 3 and a size less one of 1.5; the scale 0.25
  // is stored as given.
  EXPECT_EQ(constants.shadowRadius, 3);
  EXPECT_EQ(constants.shadowSizeMinusOne, 1.5f);
  EXPECT_EQ(constants.shadowScale, 0.25f);
  EXPECT_EQ(constants.colour1[0], 1.0f);
  EXPECT_EQ(constants.colour1[1], 0.0f);
}

// Reads a quad's vertex buffer back as vertices; any bytes past the last whole vertex are dropped.
std::vector<InterfaceVertex_t> Vertices(const InterfaceRect& rect) {
  std::vector<std::uint8_t> bytes;
  UINT pitch = 0;
  EXPECT_TRUE(platform::d3d11::ReadSubresource(rect.vertexBuffer, 0, bytes, pitch));
  std::vector<InterfaceVertex_t> vertices(bytes.size() / sizeof(InterfaceVertex_t));
  std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(InterfaceVertex_t));
  return vertices;
}

// In a 200 x 100 window, pixel (x, y) is (x - 100, 50 - y).
TEST_F(Recording, QuadsLandOnTheirPixelRectangleAndTurnExactly) {
  InterfaceRect rect;
  // A 40 x 20 rectangle at pixel (30, 20), with texture coordinates from (0, 0) to (1, 1) and no
  // turn.
  ASSERT_TRUE(rect.Update(GraphicsContext, {30, 20}, {40, 20}, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f));
  std::vector<InterfaceVertex_t> v = Vertices(rect);
  ASSERT_EQ(v.size(), 4u);
  // Corners run top-left, top-right, bottom-right, bottom-left. Pixel x 30 and 70 map to -70 and
  // -30, and pixel y 20 and 40 map to 30 and 10.
  const float expected[4][5] = {{-70, 30, 0, 0, 0}, {-30, 30, 0, 1, 0}, {-30, 10, 0, 1, 1}, {-70, 10, 0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].u, expected[i][3]);
    EXPECT_EQ(v[i].v, expected[i][4]);
  }
  // A quarter turn about the centre (-50, 20): the top-left corner goes to the top-right of the turned quad.
  ASSERT_TRUE(rect.Update(GraphicsContext, {30, 20}, {40, 20}, {0.0f, 0.0f}, {1.0f, 1.0f},
                          static_cast<float>(std::numbers::pi / 2)));
  v = Vertices(rect);
  // The half extents 20 and 10 swap places: top-left (-70, 30) lies at (-20, +10) from the centre
  // and lands at (-40, 40). Exact float equality requires the turn to come out on whole numbers.
  const float turned[4][2] = {{-40, 40}, {-40, 0}, {-60, 0}, {-60, 40}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, turned[i][0]) << i;
    EXPECT_EQ(v[i].y, turned[i][1]) << i;
    // Texture coordinates stay with their corners when the quad turns.
    EXPECT_EQ(v[i].u, expected[i][3]);
  }
}

// An object sized by its text: the layout pass measures it like the screens' MeasureText, and again after its text
// changed.
class TextSized : public InterfaceObject {
 public:
  // 300 pixels wide when fitting text width in pixels, with the height taken from the text; the
  // object starts with no change pending.
  TextSized(const std::u32string& text_, const FontSize_t& font_)
      : InterfaceObject(InterfaceParent_t(nullptr), nullptr, InterfaceSize_t(300, 0, FitTextWidth(Pixels), TextHeight),
                        At(0, 0), false, false, &text_, &font_, {}, {0, 0, 0, 0}),
        text(text_),
        font(font_) {}
  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceText); }
  void OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) override {}
  void OnHidden() override {}
  // The changed flag asks the layout pass to measure again; OnLayoutApplied clears it once the new
  // size is in place.
  bool HasLayoutChanged() override { return changed; }
  void OnLayoutApplied() override { changed = false; }
  // Hands the layout pass the text and font held in the members, which SetText replaces.
  bool GetLayoutText(const std::u32string** t, const FontSize_t** f) override {
    *t = &text;
    *f = &font;
    return true;
  }
  // Replaces the text and flags the layout as changed, so the next UpdateLayout measures again.
  void SetText(const std::u32string& t) {
    text = t;
    changed = true;
  }

  std::u32string text;
  FontSize_t font;
  bool changed = false;
};

TEST_F(Recording, TextSizedObjectsMeasureTheirText) {
  const FontSize_t font(18);
  SharedPointer<TextSized> label(new TextSized(U"Sign in", font));
  Interface::AddRootObject(label);
  // The interface's own measurement with a 300 pixel wrap width, the same width the object asks
  // for.
  const VECTOR2<unsigned, unsigned> measured = Interface::MeasureText(GraphicsDevice, 300, "Sign in", font);
  ASSERT_GT(measured.x, 10u);
  // Adding the root already laid it out at the measured size.
  EXPECT_EQ(label->pixelSize, (VECTOR2<int, int>{static_cast<int>(measured.x), static_cast<int>(measured.y)}));

  label->SetText(U"Sign in with your account and password");
  Interface::UpdateLayout();
  const VECTOR2<unsigned, unsigned> longer =
      Interface::MeasureText(GraphicsDevice, 300, "Sign in with your account and password", font);
  EXPECT_GT(longer.y, measured.y);  // wrapped at 300 pixels
  EXPECT_EQ(label->pixelSize, (VECTOR2<int, int>{static_cast<int>(longer.x), static_cast<int>(longer.y)}));
  // The layout pass cleared the flag through OnLayoutApplied.
  EXPECT_FALSE(label->changed);
}

}  // namespace
}  // namespace interface_test
