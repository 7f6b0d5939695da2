/*
 * Creates the Direct3D 11 device, context and swap chain and wraps them in the Graphics wrappers.
 * It keeps them in globals, together with the back buffer's view and fixed tables of
 * depth-stencil, rasterizer and blend states. InitializeDirect3D builds the device and hands it to
 * InitializeRenderer, which swaps it into the globals and fills each state table from its list,
 * position for position. Drawing code then chooses states by table index, as BeginFrameStates does
 * at the start of each frame. Shaders come from bytecode files or buffers through CreateShader,
 * and ReleaseDirect3D frees the tables before the view and the device.
 */
#include "graphics/direct3d.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "graphics/dx11.h"

Graphics::Device_t* GraphicsDevice = nullptr;
Graphics::DeviceContext_t* GraphicsContext = nullptr;
Graphics::SwapChain_t* GraphicsSwapChain = nullptr;
ID3D11RenderTargetView* BackBufferView = nullptr;
VECTOR2<int, int> ScreenSize;
DirectX::XMMATRIX ProjectionMatrix = {};
std::uint8_t VSyncInterval = 0;
D3D_FEATURE_LEVEL FeatureLevel = D3D_FEATURE_LEVEL_11_0;
Graphics::DepthStencilState_t* DepthStencilStateTable[20] = {};
Graphics::RasterizerState_t* RasterizerStateTable[8] = {};
Graphics::BlendState_t* BlendStateTable[14] = {};
FT_Library FreeTypeLibrary = nullptr;

extern "C" {
// Exported flags that switchable-graphics drivers read to run the process on the discrete adapter;
// the used attribute keeps the linker from dropping them.
__attribute__((visibility("default"), used)) DWORD NvOptimusEnablement = 1;
__attribute__((visibility("default"), used)) DWORD AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

// ---- Fixed state tables -------------------------------------------------------------------------------------------

constexpr D3D11_DEPTH_STENCILOP_DESC Face(D3D11_STENCIL_OP fail, D3D11_STENCIL_OP depthFail, D3D11_STENCIL_OP pass,
                                          D3D11_COMPARISON_FUNC func) {
  // The fields follow D3D11_DEPTH_STENCILOP_DESC order: stencil fail, depth fail, pass, then the
  // comparison.
  return {fail, depthFail, pass, func};
}

constexpr auto KEEP = D3D11_STENCIL_OP_KEEP;
constexpr auto INCR = D3D11_STENCIL_OP_INCR;
constexpr auto DECR = D3D11_STENCIL_OP_DECR;
constexpr auto REPLACE = D3D11_STENCIL_OP_REPLACE;
constexpr auto INVERT = D3D11_STENCIL_OP_INVERT;

D3D11_DEPTH_STENCIL_DESC DepthStencil(bool depth, D3D11_DEPTH_WRITE_MASK write, D3D11_COMPARISON_FUNC func,
                                      bool stencil, UINT8 readMask, UINT8 writeMask, D3D11_DEPTH_STENCILOP_DESC front,
                                      D3D11_DEPTH_STENCILOP_DESC back) {
  // The fields follow D3D11_DEPTH_STENCIL_DESC order; the overload below gives the front and back
  // faces the same operations.
  return {depth ? TRUE : FALSE, write, func, stencil ? TRUE : FALSE, readMask, writeMask, front, back};
}

D3D11_DEPTH_STENCIL_DESC DepthStencil(bool depth, D3D11_DEPTH_WRITE_MASK write, D3D11_COMPARISON_FUNC func,
                                      bool stencil, UINT8 readMask, UINT8 writeMask, D3D11_DEPTH_STENCILOP_DESC both) {
  return DepthStencil(depth, write, func, stencil, readMask, writeMask, both, both);
}

std::vector<D3D11_DEPTH_STENCIL_DESC> DepthStencilDescs() {
  const auto ALL = D3D11_DEPTH_WRITE_MASK_ALL, ZERO = D3D11_DEPTH_WRITE_MASK_ZERO;
  const auto LESS = D3D11_COMPARISON_LESS, LESS_EQUAL = D3D11_COMPARISON_LESS_EQUAL,
             GREATER_EQUAL = D3D11_COMPARISON_GREATER_EQUAL, ALWAYS = D3D11_COMPARISON_ALWAYS,
             EQUAL = D3D11_COMPARISON_EQUAL, NOT_EQUAL = D3D11_COMPARISON_NOT_EQUAL;
  // keepEqual passes where the stencil, masked by the read mask, equals the reference, and changes
  // nothing; replaceAlways writes the reference through the write mask wherever the depth test
  // passes.
  const auto keepEqual = Face(KEEP, KEEP, KEEP, EQUAL);
  const auto replaceAlways = Face(KEEP, KEEP, REPLACE, ALWAYS);
  // Each entry's position is its index in DepthStencilStateTable, so the order matters and the
  // list may hold no more than the table's 20 entries; entry 0 is the frame's starting state, with
  // depth and stencil both off.
  return {
      DepthStencil(false, ALL, LESS, false, 0xFF, 0xFF, Face(KEEP, INCR, KEEP, ALWAYS), Face(KEEP, DECR, KEEP, ALWAYS)),
      DepthStencil(false, ALL, LESS, true, 0x01, 0x01, keepEqual),
      DepthStencil(false, ALL, LESS, true, 0x02, 0x02, keepEqual),
      DepthStencil(true, ALL, LESS, true, 0x78, 0x78, replaceAlways),
      DepthStencil(true, ALL, LESS, true, 0xF8, 0xF8, replaceAlways),
      DepthStencil(false, ALL, LESS, true, 0xF8, 0x80, Face(KEEP, KEEP, INVERT, EQUAL)),
      DepthStencil(true, ALL, LESS, false, 0xFF, 0xFF, replaceAlways),
      DepthStencil(true, ALL, LESS, true, 0x01, 0x01, replaceAlways),
      DepthStencil(true, ALL, LESS, true, 0x01, 0x01, keepEqual),
      DepthStencil(true, ALL, LESS_EQUAL, false, 0xFF, 0xFF, replaceAlways),
      DepthStencil(true, ALL, LESS, false, 0xFF, 0xFF, replaceAlways),
      DepthStencil(true, ZERO, LESS_EQUAL, false, 0xFF, 0xFF, replaceAlways),
      DepthStencil(true, ZERO, GREATER_EQUAL, false, 0xFF, 0xFF, Face(KEEP, KEEP, REPLACE, NOT_EQUAL),
                   Face(KEEP, KEEP, KEEP, ALWAYS)),
      DepthStencil(true, ZERO, GREATER_EQUAL, true, 0x02, 0x02, keepEqual),
      DepthStencil(false, ALL, LESS, true, 0xFF, 0xFF, Face(KEEP, KEEP, REPLACE, NOT_EQUAL)),
      DepthStencil(true, ALL, ALWAYS, false, 0xFF, 0xFF, Face(KEEP, KEEP, REPLACE, NOT_EQUAL),
                   Face(KEEP, DECR, KEEP, ALWAYS)),
      DepthStencil(true, ALL, ALWAYS, true, 0xFF, 0xFF, replaceAlways),
      DepthStencil(true, ZERO, GREATER_EQUAL, true, 0x02, 0x02, keepEqual),
      DepthStencil(true, ALL, LESS, true, 0x02, 0x02, replaceAlways),
      DepthStencil(false, ALL, LESS_EQUAL, true, 0x80, 0x82, Face(KEEP, KEEP, REPLACE, EQUAL)),
  };
}

D3D11_RASTERIZER_DESC Rasterizer(D3D11_CULL_MODE cull, bool counterClockwise, INT bias, bool scissor) {
  // Solid fill with depth clipping on, and multisampling and line antialiasing off; the bias of
  // -10 lowers the stored depth, so under a LESS test the biased geometry wins over coplanar
  // geometry.
  return {D3D11_FILL_SOLID, cull, counterClockwise ? TRUE : FALSE, bias, 0.0f, 0.0f, TRUE, scissor ? TRUE : FALSE,
          FALSE, FALSE};
}

std::vector<D3D11_RASTERIZER_DESC> RasterizerDescs() {
  // Index 3 is the only entry with the scissor test on, and BeginFrameStates selects it; the list
  // fills all 8 places of RasterizerStateTable.
  return {
      Rasterizer(D3D11_CULL_BACK, false, 0, false),  Rasterizer(D3D11_CULL_BACK, false, -10, false),
      Rasterizer(D3D11_CULL_BACK, true, -10, false), Rasterizer(D3D11_CULL_BACK, false, -10, true),
      Rasterizer(D3D11_CULL_NONE, false, -10, false), Rasterizer(D3D11_CULL_NONE, false, -10, false),
      Rasterizer(D3D11_CULL_FRONT, false, -10, false), Rasterizer(D3D11_CULL_BACK, true, -10, false),
  };
}

D3D11_RENDER_TARGET_BLEND_DESC Target(bool enable, D3D11_BLEND source, D3D11_BLEND destination, D3D11_BLEND_OP op,
                                      D3D11_BLEND sourceAlpha, D3D11_BLEND destinationAlpha, D3D11_BLEND_OP opAlpha,
                                      UINT8 mask = D3D11_COLOR_WRITE_ENABLE_ALL) {
  // The fields follow D3D11_RENDER_TARGET_BLEND_DESC order; the mask bits are red 1, green 2, blue
  // 4 and alpha 8, so 0x7 writes only colour, 0x8 only alpha and 0x0 nothing.
  return {enable ? TRUE : FALSE, source, destination, op, sourceAlpha, destinationAlpha, opAlpha, mask};
}

// Render target 0 and 1 as given; 2 to 7 like 1 with blending off.
D3D11_BLEND_DESC Blend(bool independent, D3D11_RENDER_TARGET_BLEND_DESC first, D3D11_RENDER_TARGET_BLEND_DESC second) {
  D3D11_BLEND_DESC d{};
  d.AlphaToCoverageEnable = FALSE;
  // With independent blending off, Direct3D uses RenderTarget[0] for every target, so second then
  // has no effect.
  d.IndependentBlendEnable = independent ? TRUE : FALSE;
  d.RenderTarget[0] = first;
  d.RenderTarget[1] = second;
  for (int i = 2; i < 8; ++i) {
    d.RenderTarget[i] = second;
    d.RenderTarget[i].BlendEnable = FALSE;
  }
  return d;
}

std::vector<D3D11_BLEND_DESC> BlendDescs() {
  const auto ADD = D3D11_BLEND_OP_ADD, MAX = D3D11_BLEND_OP_MAX;
  const auto ONE = D3D11_BLEND_ONE, ZERO = D3D11_BLEND_ZERO, SRC_ALPHA = D3D11_BLEND_SRC_ALPHA,
             INV_SRC_ALPHA = D3D11_BLEND_INV_SRC_ALPHA, DEST_COLOR = D3D11_BLEND_DEST_COLOR;
  const auto opaque = Target(false, ONE, ZERO, ADD, ONE, ZERO, ADD);
  // Colour becomes source × source alpha + destination × (1 − source alpha), and alpha takes the
  // source's value: a red source with alpha 0.25 over black gives red 0.25.
  const auto alpha = Target(true, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, ZERO, ADD);
  // additive adds the source colour scaled by its alpha, addOne adds it unscaled, maximum keeps
  // the larger value of each channel, and premultiplied expects colour already multiplied by
  // alpha.
  const auto additive = Target(true, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD);
  const auto addOne = Target(true, ONE, ONE, ADD, ONE, ONE, ADD);
  const auto maximum = Target(true, ONE, ONE, MAX, ONE, ONE, MAX);
  const auto premultiplied = Target(true, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD);
  // Entry 2 is the frame's: alpha blending on render target 0, targets 1 to 7 with the same factors, blending off.
  auto alphaOff = alpha;
  alphaOff.BlendEnable = FALSE;
  // Positions are indices into BlendStateTable and fill all 14 places; the last entry multiplies
  // the source colour by the colour already in the target.
  return {
      Blend(false, opaque, opaque),
      Blend(false, premultiplied, premultiplied),
      Blend(true, alpha, alphaOff),
      Blend(false, additive, additive),
      Blend(false, addOne, addOne),
      Blend(false, maximum, maximum),
      Blend(true, maximum, addOne),
      Blend(false, Target(false, ONE, ZERO, ADD, ONE, ZERO, ADD, 0x7), opaque),
      Blend(false, Target(false, ONE, ZERO, ADD, ONE, ZERO, ADD, 0x8), opaque),
      Blend(true, additive, additive),
      Blend(true, alpha, additive),
      Blend(true, Target(false, ONE, ZERO, ADD, ONE, ZERO, ADD, 0x0), opaque),
      Blend(true, alpha, Target(true, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, ZERO, ADD, 0x7)),
      Blend(false, Target(true, DEST_COLOR, ZERO, ADD, ONE, ZERO, ADD), opaque),
  };
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Logs the text for the code and ends the process with exit code 101; it never returns, so the
// caller's following lines do not run after a failure.
[[noreturn]] void FatalShaderError(int code) {
  const std::string text = GraphicsErrorText(code);
  Log(WithoutLineEnd(text));
  FatalGraphicsExit();
}

}  // namespace

// Takes ownership of the four objects by swapping them with the globals, so the caller's variables
// come back holding the previous globals, for the caller to free.
bool InitializeRenderer(Graphics::SwapChain_t*& swapChain, Graphics::Device_t*& device,
                        Graphics::DeviceContext_t*& context, ID3D11RenderTargetView*& backBuffer,
                        const VECTOR2<int, int>& size) {
  std::swap(GraphicsSwapChain, swapChain);
  std::swap(GraphicsDevice, device);
  std::swap(GraphicsContext, context);
  std::swap(BackBufferView, backBuffer);
  VSyncInterval = 0;
  ScreenSize = size;
  // A left-handed orthographic projection at one unit per pixel: for 1280 × 720 it spans x from
  // −640 to 640 and y from −360 to 360, with depth from 0.1 to 1.
  ProjectionMatrix =
      DirectX::XMMatrixOrthographicLH(static_cast<float>(size.x), static_cast<float>(size.y), 0.1f, 1.0f);

  HRESULT result = S_OK;
  const std::vector<D3D11_DEPTH_STENCIL_DESC> depthStencil = DepthStencilDescs();
  for (std::size_t i = 0; i < depthStencil.size(); ++i) {
    // A failure returns at once, leaving the states created so far in their tables and the new
    // device in the globals.
    if (!GraphicsDevice->CreateDepthStencilState(&depthStencil[i], &DepthStencilStateTable[i], &result)) return false;
  }
  const std::vector<D3D11_RASTERIZER_DESC> rasterizer = RasterizerDescs();
  for (std::size_t i = 0; i < rasterizer.size(); ++i) {
    if (!GraphicsDevice->CreateRasterizerState(&rasterizer[i], &RasterizerStateTable[i], &result)) return false;
  }
  const std::vector<D3D11_BLEND_DESC> blend = BlendDescs();
  for (std::size_t i = 0; i < blend.size(); ++i) {
    if (!GraphicsDevice->CreateBlendState(&blend[i], &BlendStateTable[i], &result)) return false;
  }
  return true;
}

bool InitializeDirect3D(const VECTOR2<int, int>& size, HWND window) {
  // The adapter's first output and its modes must be there, although nothing below uses them.
  {
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)))) return false;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    // A missing first adapter or output fails here; output then stays null, and the && keeps it
    // from being used.
    bool ok = SUCCEEDED(factory->EnumAdapters(0, &adapter)) && SUCCEEDED(adapter->EnumOutputs(0, &output));
    UINT modeCount = 0;
    // The mode list is read twice: first with a null array to get the count, then into an array of
    // that size.
    ok = ok && SUCCEEDED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED,
                                                     &modeCount, nullptr));
    if (ok) {
      std::vector<DXGI_MODE_DESC> modes(modeCount);
      ok = SUCCEEDED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &modeCount,
                                                modes.data()));
      DXGI_ADAPTER_DESC description{};
      ok = ok && SUCCEEDED(adapter->GetDesc(&description));
    }
    // Each object is released whether or not the checks passed, and only then does the result
    // decide the return.
    if (output) output->Release();
    if (adapter) adapter->Release();
    factory->Release();
    if (!ok) return false;
  }

  DXGI_SWAP_CHAIN_DESC chain{};
  chain.BufferDesc.Width = static_cast<UINT>(size.x);
  chain.BufferDesc.Height = static_cast<UINT>(size.y);
  // A {0, 1} refresh rate leaves the rate to DXGI; one sample means no multisampling, with a
  // single DISCARD buffer in a window.
  chain.BufferDesc.RefreshRate = {0, 1};
  chain.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  chain.SampleDesc = {1, 0};
  chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  chain.BufferCount = 1;
  chain.OutputWindow = window;
  chain.Windowed = TRUE;
  chain.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  // Only feature level 11.0 is offered, so hardware below it makes creation fail, and FeatureLevel
  // afterwards holds 11.0.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  IDXGISwapChain* rawSwapChain = nullptr;
  ID3D11Device* rawDevice = nullptr;
  ID3D11DeviceContext* rawContext = nullptr;
  D3D_FEATURE_LEVEL level{};
  if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                           D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 1, D3D11_SDK_VERSION, &chain,
                                           &rawSwapChain, &rawDevice, &level, &rawContext))) {
    return false;
  }
  FeatureLevel = level;

  // From here the wrappers hold the raw objects; destroy deletes the wrappers and releases the
  // view on every exit path.
  Graphics::Device_t* device = new Dx11Device_t(rawDevice);
  Graphics::DeviceContext_t* context = new Dx11DeviceContext_t(rawContext);
  Graphics::SwapChain_t* swapChain = new Dx11SwapChain_t(rawSwapChain);
  ID3D11RenderTargetView* view = nullptr;
  auto destroy = [&] {
    if (view) view->Release();
    delete context;
    delete device;
    delete swapChain;
  };

  ID3D11Texture2D* buffer = nullptr;
  // Buffer 0 of the swap chain is its back buffer, which gets the render target view.
  if (FAILED(rawSwapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)))) {
    destroy();
    return false;
  }
  {
    // The wrapper exists only while the view is created, inside this block.
    Dx11Texture2D_t bufferWrapper(buffer);
    HRESULT result = S_OK;
    if (!device->CreateRenderTargetView(&bufferWrapper, nullptr, &view, &result)) {
      destroy();
      return false;
    }
  }

  // On return the four variables hold what the globals held before (nothing at start-up).
  const bool rendererReady = InitializeRenderer(swapChain, device, context, view, size);
  // After the swap, destroy frees the previous device, context, swap chain and view handed back,
  // which is nothing on the first call.
  destroy();
  if (!rendererReady) return false;

  // One library for the process, kept to its end (a second device keeps the first library).
  if (!FreeTypeLibrary && FT_Init_FreeType(&FreeTypeLibrary) != 0) {
    // Reset to null so that a later call tries the initialisation again.
    FreeTypeLibrary = nullptr;
    return false;
  }
  return true;
}

Graphics::Device_t* GetDevice() { return GraphicsDevice; }

bool LoadShader(Graphics::Device_t* device, int kind, const char* path, void** out,
                const D3D11_INPUT_ELEMENT_DESC* elements, int count, Graphics::InputLayout_t** layoutOut) {
  *out = nullptr;
  // Opened at the end, so tellg gives the file's size.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  // A folder or an unreadable file counts as a file that cannot be read.
  if (size < 0) return false;
  std::vector<char> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  // An empty file skips the read and reaches CreateShader with length 0, which returns null, so
  // LoadShader returns false.
  if (size > 0 && !file.read(bytes.data(), size)) return false;
  file.close();
  *out = CreateShader(device, kind, bytes.size(), bytes.data(), elements, count, layoutOut);
  return *out != nullptr;
}

void* CreateShader(Graphics::Device_t* device, int kind, std::size_t length, const void* bytecode,
                   const D3D11_INPUT_ELEMENT_DESC* elements, int count, Graphics::InputLayout_t** layoutOut) {
  // Empty bytecode fails for every kind and clears *layoutOut when a layout was asked for.
  if (!bytecode || length == 0) {
    if (layoutOut) *layoutOut = nullptr;
    return nullptr;
  }
  HRESULT result = S_OK;
  switch (kind) {
    case PixelShaderKind: {
      Graphics::PixelShader_t* shader = nullptr;
      // Pixel and geometry shaders take no layout and leave *layoutOut as it was; if they fail,
      // the result is null instead of ending the process.
      return device->CreatePixelShader(bytecode, length, &shader, &result) ? shader : nullptr;
    }
    case GeometryShaderKind: {
      Graphics::GeometryShader_t* shader = nullptr;
      return device->CreateGeometryShader(bytecode, length, &shader, &result) ? shader : nullptr;
    }
    case VertexShaderKind:
      break;
    default:
      return nullptr;
  }
  // A vertex shader whose layout is wanted but has no elements is refused before anything is
  // created.
  if (layoutOut && (!elements || count <= 0)) {
    *layoutOut = nullptr;
    return nullptr;
  }
  Graphics::VertexShader_t* shader = nullptr;
  // Unlike the other kinds, a vertex shader or input layout the device cannot create ends the
  // process, with code 8 or 9.
  if (!device->CreateVertexShader(bytecode, length, &shader, &result)) FatalShaderError(8);
  if (layoutOut &&
      !device->CreateInputLayout(bytecode, length, elements, static_cast<UINT>(count), layoutOut, &result)) {
    FatalShaderError(9);
  }
  return shader;
}

std::string GraphicsErrorText(int code) {
  switch (code) {
    case 0:
      return "Could not create a buffer for terrain rendering.\n";
    case 3:
      return "Could not create the block texture.\n";
    case 8:
      return "Could not create shader.\n";
    case 9:
      return "Could not create shader input layout.\n";
    case 10:
      // Code 10 names the feature level recorded by InitializeDirect3D; unlisted codes give an
      // empty text.
      switch (FeatureLevel) {
        case D3D_FEATURE_LEVEL_10_0:
          return "Direct 3D error.\nUsing Direct3D 10.0\n";
        case D3D_FEATURE_LEVEL_10_1:
          return "Direct 3D error.\nUsing Direct3D 10.1\n";
        case D3D_FEATURE_LEVEL_11_0:
          return "Direct 3D error.\nUsing Direct3D 11.0\n";
        default:
          return "Direct 3D error.\nUnknown Direct3D version.\n";
      }
    default:
      return "";
  }
}

void FatalGraphicsExit() {
  // Other threads may still run: end at once, without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(101);
}

void BeginFrameStates(Graphics::DeviceContext_t* context, int width, int height, const D3D11_RECT& scissor,
                      const float (&clear)[4]) {
  // Sets the frame's starting states: depth-stencil entry 0 with reference 0, rasterizer entry 3,
  // whose scissor test makes the scissor rectangle below apply, and blend entry 2.
  context->ClearRenderTargetView(BackBufferView, clear);
  context->OMSetDepthStencilState(DepthStencilStateTable[0], 0);
  context->RSSetState(RasterizerStateTable[3]);
  // The blend factor applies only to states that use BLEND_FACTOR, which none in the table do; the
  // sample mask enables all samples.
  const float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  context->OMSetBlendState(BlendStateTable[2], blendFactor, 0xFFFFFFFFu);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  // The back buffer is bound without a depth-stencil view, so no depth or stencil test has a
  // buffer to work on.
  context->OMSetRenderTargets(1, &BackBufferView, nullptr);
  context->RSSetScissorRects(1, &scissor);
}

void ReleaseDirect3D() {
  // Each pointer is set to null as it is deleted, so a second call deletes nothing twice and
  // InitializeRenderer can fill the tables again.
  for (auto*& state : BlendStateTable) delete std::exchange(state, nullptr);
  for (auto*& state : DepthStencilStateTable) delete std::exchange(state, nullptr);
  for (auto*& state : RasterizerStateTable) delete std::exchange(state, nullptr);
  // The view is released before the device is deleted, because ReleaseRenderTargetView goes
  // through GraphicsDevice.
  ReleaseRenderTargetView(BackBufferView);
  delete std::exchange(GraphicsContext, nullptr);
  delete std::exchange(GraphicsDevice, nullptr);
  delete std::exchange(GraphicsSwapChain, nullptr);
}

void ReleaseRenderTargetView(ID3D11RenderTargetView*& view) {
  if (!view) return;
  // Without a device, only the pointer is cleared.
  if (GraphicsDevice) GraphicsDevice->ReleaseRenderTargetView(&view);
  view = nullptr;
}

void ReleaseShaderResourceView(ID3D11ShaderResourceView*& view) {
  if (!view) return;
  if (GraphicsDevice) GraphicsDevice->ReleaseShaderResourceView(&view);
  view = nullptr;
}
