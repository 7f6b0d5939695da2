// The process's graphics device: creation at start-up, the render globals and fixed state tables, shader loading,
// the fatal graphics exit and screenshots.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "graphics/graphics.h"
#include "graphics/vector.h"
#include "platform/d3d11.h"
#include "platform/directxmath.h"
#include "platform/dxgi.h"

// Set by InitializeRenderer, read by every drawing part, cleared by the shutdown.
extern Graphics::Device_t* GraphicsDevice;
extern Graphics::DeviceContext_t* GraphicsContext;
extern Graphics::SwapChain_t* GraphicsSwapChain;
extern ID3D11RenderTargetView* BackBufferView;
extern VECTOR2<int, int> ScreenSize;
extern DirectX::XMMATRIX ProjectionMatrix;
extern std::uint8_t VSyncInterval;
extern D3D_FEATURE_LEVEL FeatureLevel;
extern Graphics::DepthStencilState_t* DepthStencilStateTable[20];
extern Graphics::RasterizerState_t* RasterizerStateTable[8];
extern Graphics::BlendState_t* BlendStateTable[14];
extern FT_Library FreeTypeLibrary;

// Hints to hybrid-graphics drivers to run the program on the discrete GPU; nothing reads them.
extern "C" DWORD NvOptimusEnablement;
extern "C" DWORD AmdPowerXpressRequestHighPerformance;

// Creates device, immediate context and swap chain for the window (of `size`), the back-buffer view, the render
// globals and state tables, and the FreeType library. False at the first failed step, with what was made destroyed.
bool InitializeDirect3D(const VECTOR2<int, int>& size, HWND window);

// Exchanges the four objects with the globals (the caller receives the previous ones, null at start-up, and
// destroys them), sets the screen size, the projection and the sync interval, and creates the state tables.
bool InitializeRenderer(Graphics::SwapChain_t*& swapChain, Graphics::Device_t*& device,
                        Graphics::DeviceContext_t*& context, ID3D11RenderTargetView*& backBuffer,
                        const VECTOR2<int, int>& size);

Graphics::Device_t* GetDevice();

// Shader kinds of LoadShader and CreateShader.
enum ShaderKind_t : int { VertexShaderKind = 0, PixelShaderKind = 1, GeometryShaderKind = 2 };

// Loads a shader file and creates the shader (a Graphics::VertexShader_t, PixelShader_t or GeometryShader_t by
// kind) into *out. False, with *out null, when the file cannot be read or the shader not made. A vertex shader or
// input layout the device refuses ends the process (FatalGraphicsExit).
bool LoadShader(Graphics::Device_t* device, int kind, const char* path, void** out,
                const D3D11_INPUT_ELEMENT_DESC* elements, int count, Graphics::InputLayout_t** layoutOut);

// The same, typed: the kind must match the shader type (a mismatch fails).
template <class Shader>
bool LoadShader(Graphics::Device_t* device, int kind, const char* path, Shader** out,
                const D3D11_INPUT_ELEMENT_DESC* elements, int count, Graphics::InputLayout_t** layoutOut) {
  constexpr int expected = std::is_same_v<Shader, Graphics::VertexShader_t>  ? VertexShaderKind
                           : std::is_same_v<Shader, Graphics::PixelShader_t> ? PixelShaderKind
                                                                             : GeometryShaderKind;
  static_assert(std::is_same_v<Shader, Graphics::VertexShader_t> || std::is_same_v<Shader, Graphics::PixelShader_t> ||
                std::is_same_v<Shader, Graphics::GeometryShader_t>);
  *out = nullptr;
  if (kind != expected) return false;
  void* shader = nullptr;
  const bool loaded = LoadShader(device, kind, path, &shader, elements, count, layoutOut);
  *out = static_cast<Shader*>(shader);
  return loaded;
}

// Creates a shader of the kind from its bytecode; null on failure. See LoadShader for the input layout.
void* CreateShader(Graphics::Device_t* device, int kind, std::size_t length, const void* bytecode,
                   const D3D11_INPUT_ELEMENT_DESC* elements, int count, Graphics::InputLayout_t** layoutOut);

// English text of a graphics error code ("" for codes without one).
std::string GraphicsErrorText(int code);

// Ends the process with exit code 101, showing nothing.
[[noreturn]] void FatalGraphicsExit();

// Writes the swap chain's back buffer as an RGBA PNG file, replacing the file only once it is complete.
bool SaveScreenshot(Graphics::SwapChain_t* swapChain, const std::string& path);

// The set-up of a frame before anything draws, on the back buffer: the clear, the fixed depth, rasteriser and blend
// states, one viewport of width x height at the origin, the back buffer as the only target, and one scissor
// rectangle.
void BeginFrameStates(Graphics::DeviceContext_t* context, int width, int height, const D3D11_RECT& scissor,
                      const float (&clear)[4]);

// The end of what InitializeDirect3D made: the state tables, the back buffer's view, the context, the device and the
// swap chain. Whatever still holds resources of the device releases them first.
void ReleaseDirect3D();

// Release a raw view through GraphicsDevice (while there is one) and clear the pointer; null is left alone.
void ReleaseRenderTargetView(ID3D11RenderTargetView*& view);
void ReleaseShaderResourceView(ID3D11ShaderResourceView*& view);
