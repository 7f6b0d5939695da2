// A graphics device with the interface renderer on it, in the program folder (where the shaders and fonts are),
// and a minimal drawing object: one quad of a chosen render type.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "graphics/direct3d.h"
#include "graphics/dx11.h"
#include "interface/render.h"
#include "platform/d3d11_backend.h"
#include "tests/support/device_fixture.h"
#include "tests/support/interface_objects.h"

namespace interface_test {

// A quad of one render type: a colour, or a texture (texture and text kinds) drawn with colour as colour 1.
class Quad : public InterfaceRenderObject {
 public:
  Quad(const std::string& name_, InterfaceObject* parent, const InterfaceSize_t& size,
       const InterfacePosition_t& position, ERenderType type_, VECTOR4<float, float, float, float> colour_,
       ID3D11ShaderResourceView* view_ = nullptr)
      : InterfaceRenderObject(InterfaceParent_t(parent, true), nullptr, size, position, false, false, {0, 0, 0, 0}),
        name(name_),
        type(type_),
        colour(colour_),
        view(view_) {
    // Computes the rectangle once from the position and size the base constructor left, using the
    // global GraphicsContext; the change hooks below recompute it after layout.
    rect.Update(GraphicsContext, pixelPosition, pixelSize, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
  }

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceColorRect); }
  // Returning the chosen type lets one class exercise each render path of the renderer.
  ERenderType GetRenderType() override { return type; }
  void OnPositionChanged(Graphics::Device_t*, Graphics::DeviceContext_t* context) override { UpdateRect(context); }
  void OnSizeChanged(Graphics::Device_t*, Graphics::DeviceContext_t* context) override { UpdateRect(context); }
  // Colour quads pass the same colour for both colour arguments; any other type draws view through
  // DrawTexturedRect with colour.
  void Render(Graphics::DeviceContext_t* context) override {
    if (type == ERenderType::Color) {
      rect.DrawColor(context, colour, colour);
    } else {
      DrawTexturedRect(context, &rect, view, colour);
    }
  }

  // Shared by both change hooks, with the context each hook received.
  void UpdateRect(Graphics::DeviceContext_t* context) {
    rect.Update(context, pixelPosition, pixelSize, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
  }

  std::string name;
  ERenderType type;
  VECTOR4<float, float, float, float> colour;
  ID3D11ShaderResourceView* view;
  InterfaceRect rect;
};

inline SharedPointer<Quad> AddQuad(InterfaceObject* parent, const std::string& name, const InterfaceSize_t& size,
                                   const InterfacePosition_t& position, ERenderType type,
                                   VECTOR4<float, float, float, float> colour = {1.0f, 1.0f, 1.0f, 1.0f},
                                   ID3D11ShaderResourceView* view = nullptr) {
  // Without a parent the quad becomes a root object; otherwise it joins the parent's children.
  SharedPointer<Quad> quad(new Quad(name, parent, size, position, type, colour, view));
  if (parent) {
    parent->AddChild(quad);
  } else {
    Interface::AddRootObject(quad);
  }
  return quad;
}

class RendererTest : public InterfaceTest {
 protected:
  // Subclasses pick the back end and the window size; SetUp puts that size in place of
  // InterfaceTest's 1000 x 500.
  RendererTest(platform::d3d11::Backend backend, int width, int height)
      : backend_(backend), width_(width), height_(height) {}

  void SetUp() override {
    // Resets the interface first, so the size set next is not overwritten by ResetInterface.
    InterfaceTest::SetUp();
    previousDirectory_ = std::filesystem::current_path();
    // The renderer loads shaders and fonts by paths relative to the program folder; TearDown
    // restores previousDirectory_.
    std::filesystem::current_path(VORNAK_PROGRAM_DIR);
    Interface::windowSize = {width_, height_};
    Interface::FullWindowRect = {0, 0, width_, height_};
    platform::d3d11::UseBackend(backend_);
    // A fatal failure here ends SetUp; gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(InitializeDirect3D({width_, height_}, nullptr));
    ASSERT_TRUE(InitializeInterfaceRenderer(ProjectionMatrix));
    ASSERT_TRUE(CreateQuadIndexBuffer());
  }

  void TearDown() override {
    ResetInterface();  // the trees release their quads' buffers while the device is there
    // Released in the reverse order of SetUp: renderer first, then the device, and only then is
    // the back-end choice restored.
    ReleaseInterfaceRenderer();
    ReleaseDirect3D();
    platform::d3d11::UseBackend(platform::d3d11::Backend::Automatic);
    std::filesystem::current_path(previousDirectory_);
    InterfaceTest::TearDown();
  }

  // What the frame does before it draws the interface.
  void BeginFrame() {
    const float black[4] = {0, 0, 0, 1};
    // Clears to opaque black; the first size comes from ScreenSize while the viewport rectangle
    // comes from width_ and height_.
    BeginFrameStates(GraphicsContext, ScreenSize.x, ScreenSize.y, {0, 0, width_, height_}, black);
  }

  // Gives tests the native context, which holds only while GraphicsContext is a
  // Dx11DeviceContext_t.
  ID3D11DeviceContext* RawContext() const { return static_cast<Dx11DeviceContext_t*>(GraphicsContext)->object; }

  platform::d3d11::Backend backend_;
  int width_, height_;
  std::filesystem::path previousDirectory_;
};

}  // namespace interface_test
