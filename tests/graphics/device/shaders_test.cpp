// The shipped shaders compile, and shader loading fails the way start-up relies on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/d3d11_testing.h"
#include "tests/support/device_fixture.h"

namespace graphics_test {
namespace {

using platform::d3d11::Backend;

// Runs the tests below on the offscreen backend with a 64 by 48 surface.
class OffscreenShaders : public DeviceTest {
 protected:
  OffscreenShaders() : DeviceTest(Backend::Offscreen, 64, 48) {}
};

TEST_F(OffscreenShaders, AllSevenCompileAndLink) {
  QuadRenderer renderer;
  ASSERT_TRUE(renderer.ok());
  // One vertex shader is paired with every pixel shader in turn; the cast reaches the backend
  // object that CompileProgram takes.
  auto* vertexShader = static_cast<Dx11VertexShader_t*>(renderer.vertexShader())->object;
  for (const std::string& name : PixelShaderNames()) {
    // Several shaders are checked in one test, so the trace puts the failing shader's name into
    // the failure message.
    SCOPED_TRACE(name);
    auto* pixelShader = static_cast<Dx11PixelShader_t*>(renderer.pixelShader(name))->object;
    std::string log;
    // The log filled by CompileProgram is printed only when the link fails.
    EXPECT_TRUE(platform::d3d11::CompileProgram(RawContext(), vertexShader, pixelShader, log)) << log;
  }
}

// Made shaders are compiled and linked ahead, so that the first frame does not wait for the compiler.
TEST_F(OffscreenShaders, LinkedBeforeTheFirstDraw) {
  QuadRenderer renderer;
  ASSERT_TRUE(renderer.ok());
  auto* vertexShader = static_cast<Dx11VertexShader_t*>(renderer.vertexShader())->object;
  for (const std::string& name : PixelShaderNames()) {
    SCOPED_TRACE(name);
    auto* pixelShader = static_cast<Dx11PixelShader_t*>(renderer.pixelShader(name))->object;
    // Unlike the test above, this compiles nothing. It asks whether the pair was already prepared
    // once QuadRenderer was built.
    EXPECT_TRUE(platform::d3d11::PreparedProgram(RawContext(), vertexShader, pixelShader));
  }
}

// Same surface size on the recording backend. Files made through WriteFile are deleted in
// TearDown.
class RecordedShaders : public DeviceTest {
 protected:
  RecordedShaders() : DeviceTest(Backend::Recording, 64, 48) {}

  // A file beside the test's other files, removed at the end.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    // Each name maps to one fixed path in the system temp directory, so writing the same name
    // twice reuses one file.
    const std::string path = (std::filesystem::temp_directory_path() / ("vornak_shader_" + name)).string();
    std::ofstream(path, std::ios::binary) << bytes;
    written_.push_back(path);
    return path;
  }
  void TearDown() override {
    // Files are removed before the base TearDown runs. The result of std::remove is ignored, so a
    // file that is already gone is not an error.
    for (const std::string& path : written_) std::remove(path.c_str());
    DeviceTest::TearDown();
  }
  std::vector<std::string> written_;
};

TEST_F(RecordedShaders, MissingFileFailsWithoutEndingTheProcess) {
  // Starts non-null so that the check below shows LoadShader writes nullptr on failure instead of
  // leaving the value as it was.
  Graphics::VertexShader_t* shader = reinterpret_cast<Graphics::VertexShader_t*>(0x1);
  Graphics::InputLayout_t* layout = nullptr;
  EXPECT_FALSE(LoadShader(GraphicsDevice, VertexShaderKind, ShaderPath("no_such_shader").c_str(), &shader,
                          kQuadElements, 2, &layout));
  EXPECT_EQ(shader, nullptr);
  EXPECT_EQ(layout, nullptr);
}

TEST_F(RecordedShaders, RefusedPixelShaderFailsWithoutEndingTheProcess) {
  Graphics::PixelShader_t* shader = nullptr;
  // A file that the cases below load as a vertex shader is loaded here as a pixel shader. This
  // returns false instead of exiting.
  EXPECT_FALSE(
      LoadShader(GraphicsDevice, PixelShaderKind, ShaderPath("interface_VS").c_str(), &shader, nullptr, 0, nullptr));
  EXPECT_EQ(shader, nullptr);
}

TEST_F(RecordedShaders, RefusedVertexShaderOrLayoutEndsTheProcessWith101) {
  // The threadsafe style re-executes the test binary for each EXPECT_EXIT child instead of forking
  // the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The length is passed explicitly because the literal holds NUL bytes, which would otherwise end
  // the string early.
  const std::string compiled = WriteFile("compiled.cso", std::string("DXBC\x01\x00\x02\x00", 8));
  const std::string pixel = ShaderPath("color_PS");
  // Keeps only the first element of kQuadElements; the refusal expected for this layout names
  // TEXCOORD.
  const D3D11_INPUT_ELEMENT_DESC positionOnly[1] = {kQuadElements[0]};
  struct Case {
    const char* what;
    std::string path;
    const D3D11_INPUT_ELEMENT_DESC* elements;
    int count;
    const char* refusal;  // what the layer says on its way out
  };
  const Case cases[] = {
      {"compiled bytecode", compiled, kQuadElements, 2, "CreateVertexShader refused: .*control character"},
      {"a pixel shader", pixel, kQuadElements, 2, "CreateVertexShader refused: a pixel shader"},
      {"a layout without TEXCOORD", ShaderPath("interface_VS"), positionOnly, 1,
       "CreateInputLayout refused: .*TEXCOORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs LoadShader in a child process. The child must exit with code 101 and its
    // stderr must match the case's regex; the return value is never looked at.
    EXPECT_EXIT(
        {
          Graphics::VertexShader_t* shader = nullptr;
          Graphics::InputLayout_t* layout = nullptr;
          LoadShader(GraphicsDevice, VertexShaderKind, c.path.c_str(), &shader, c.elements, c.count, &layout);
        },
        ::testing::ExitedWithCode(101), c.refusal);
  }
}

}  // namespace
}  // namespace graphics_test
