// The controls on a graphics device (the recording back end unless a test asks for another), in the program folder
// where the shaders and fonts are, with the headless windowing layer for cursor changes and the clipboard.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/time.h"
#include "graphics/image/texture_cache.h"
#include "interface/box.h"
#include "interface/button.h"
#include "interface/color_rect.h"
#include "interface/dispatch.h"
#include "interface/progress_bar.h"
#include "interface/scroll_box.h"
#include "interface/text_area.h"
#include "interface/texture.h"
#include "platform/window/testing.h"
#include "process/window.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/render_fixture.h"
#include "tests/support/test_files.h"

namespace controls_test {

using interface_test::At;
using interface_test::PixelSize;
using Colour = VECTOR4<float, float, float, float>;

inline const Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline const Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline const Colour kRed{1.0f, 0.0f, 0.0f, 1.0f};
inline const Colour kGreen{0.0f, 1.0f, 0.0f, 1.0f};
inline const Colour kBlue{0.0f, 0.0f, 1.0f, 1.0f};

// Top-left inside the parent at (x, y), z levels above it (absolute depth with depthRelative 0).
inline InterfacePosition_t Place(double x, double y, int z = 1, int depthRelative = 1) {
  return InterfacePosition_t(x, y, z, Pixels, Pixels, depthRelative, Start, Start, InsideParent, {0, 0},
                             InterfaceMargin_t());
}

// A small opaque RGBA PNG of one colour per quadrant (top-left, top-right, bottom-left, bottom-right).
inline std::vector<std::uint8_t> QuadrantPng(std::uint32_t size, const std::vector<std::array<std::uint8_t, 3>>& c) {
  std::vector<std::uint8_t> samples;
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      const auto& colour = c[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)];
      samples.insert(samples.end(), {colour[0], colour[1], colour[2], 255});
    }
  return image_fixture::MakePng({size, size, PNG_COLOR_TYPE_RGBA, 8}, samples);
}

// A one-colour uncompressed RGBA DDS.
inline std::vector<std::uint8_t> SolidDds(std::uint32_t size, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t i = 0; i < size * size; ++i) data.insert(data.end(), rgba.begin(), rgba.end());
  image_fixture::DdsBuilder dds(size, size);
  dds.Rgba().Data(data);
  dds.header.pitchOrLinearSize = size * 4;
  return dds.Bytes();
}

inline SharedPointer<TextureEntry_t> LoadTexture(const std::string& path) {
  SharedPointer<TextureEntry_t> entry;
  GetTexture(&entry, GraphicsDevice, path);
  return entry;
}

inline bool IsCached(const std::string& path) {
  LOCK lock(&TextureCacheMutex);
  const auto found = TextureCache.find(TextureKey_t{false, false, 0, path});
  return found != TextureCache.end() && found->second;
}

// The clock of the caret blink in tests: milliseconds set by the test.
inline std::int64_t FakeMilliseconds = 0;
inline std::int64_t FakeClock() { return FakeMilliseconds * 10000; }

class ControlsTest : public interface_test::RendererTest {
 protected:
  explicit ControlsTest(platform::d3d11::Backend backend = platform::d3d11::Backend::Recording, int width = 1000,
                        int height = 500)
      : RendererTest(backend, width, height) {}

  void SetUp() override {
    platform::window::UseHeadless();
    platform::window::testing::Reset();
    RendererTest::SetUp();
    CursorKind.store(0);
    HandCursorKept = false;
    FakeMilliseconds = 0;
    InterfaceTextArea::Clock = FakeClock;
  }

  void TearDown() override {
    ReleaseObjects();
    root.Reset();
    ResetInterface();
    {
      LOCK lock(&TextureCacheMutex);
      TextureCache.clear();
    }
    InterfaceTextArea::Clock = GetTimestamp;
    CursorKind.store(0);
    HandCursorKept = false;
    RendererTest::TearDown();
    platform::window::testing::Reset();
  }

  // Tests drop the objects they hold here, while the device can still release their buffers.
  virtual void ReleaseObjects() {}

  // A window-sized, click-through root at depth 0 for the controls of a test.
  InterfaceBox* Root() {
    if (!root) {
      root = SharedPointer<InterfaceBox>(
          new InterfaceBox(nullptr, nullptr, PixelSize(width_, height_), Place(0, 0, 0, 0)));
      Interface::AddRootObject(root);
    }
    return root.Get();
  }

  // Wraps a control made with the root as parent and adds it to the root.
  template <class T>
  SharedPointer<T> Add(T* control) {
    SharedPointer<T> pointer(control);
    Root()->AddChild(pointer);
    return pointer;
  }

  // The frame as the program runs it: hover at the resting pointer, layout, the per-frame update of every root and
  // the layout that follows it.
  void Frame() {
    Interface::OnMouseMove(NoPosition);
    Interface::UpdateLayout();
    {
      InterfaceLocks locks;
      RootDispatch dispatch;
      ForEachRootObject([](InterfaceObject* object) { object->Update(); });
    }
    Interface::UpdateLayout();
  }

  // What the roots put into the render queue, in order (the queue is emptied again).
  std::vector<InterfaceRenderObject*> Queued() {
    const std::int64_t time = 0;
    {
      InterfaceLocks locks;
      RootDispatch dispatch;
      ForEachRootObject([&](InterfaceObject* object) { object->Draw(GraphicsContext, time); });
    }
    std::vector<InterfaceRenderObject*> objects;
    for (const RenderQueueEntry_t& entry : RenderQueue) objects.push_back(entry.object);
    RenderQueue.clear();
    return objects;
  }

  static bool Contains(const std::vector<InterfaceRenderObject*>& objects, const InterfaceRenderObject* object) {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
  }

  static void Click(int x, int y) {
    Interface::OnLeftButtonDown({x, y});
    Interface::OnLeftButtonUp({x, y});
  }

  SharedPointer<InterfaceBox> root;
};

}  // namespace controls_test
