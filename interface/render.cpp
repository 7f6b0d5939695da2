/*
 * Builds and runs the interface's Direct3D 11 drawing. InitializeInterfaceRenderer and
 * CreateQuadIndexBuffer create the shared shaders, buffers and samplers held in globals, and
 * ReleaseInterfaceRenderer frees them. Each frame, Interface::Render walks the root objects, and
 * their drawing objects fill RenderQueue. Render then sorts the queue, rebinds pixel-stage state
 * only when the render kind changes, sets the scissor from each clip rectangle and calls each
 * object's Render. Colour constants pass through a cache that skips writes equal to the last one.
 * Each InterfaceRect keeps its four vertices in its own buffer and shares the six-index
 * QuadIndexBuffer.
 */
#include "interface/render.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/locks.h"
#include "foundation/time.h"
#include "graphics/direct3d.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/object.h"

// Filled while the roots draw. Interface::Render sorts it, draws it and clears it.
std::vector<RenderQueueEntry_t> RenderQueue;

Graphics::VertexShader_t* InterfaceVertexShader = nullptr;
Graphics::InputLayout_t* InterfaceInputLayout = nullptr;
Graphics::PixelShader_t* TextPixelShader = nullptr;
Graphics::PixelShader_t* TextMultiColorPixelShader = nullptr;
Graphics::PixelShader_t* TextShadowPixelShader = nullptr;
Graphics::PixelShader_t* TextMultiColorShadowPixelShader = nullptr;
Graphics::PixelShader_t* ColorPixelShader = nullptr;
Graphics::PixelShader_t* InterfaceTexturePixelShader = nullptr;
ID3D11Buffer* MatrixConstantBuffer = nullptr;
ID3D11Buffer* ColorConstantBuffer = nullptr;
ID3D11Buffer* PaletteConstantBuffer = nullptr;
ID3D11SamplerState* PointWrapSampler = nullptr;
ID3D11SamplerState* LinearClampSampler = nullptr;
ID3D11SamplerState* PointBorderSampler = nullptr;
ID3D11Buffer* QuadIndexBuffer = nullptr;

namespace {

// What ColorConstantBuffer holds now; -1 everywhere until the first write.
struct ColorConstantCache_t {
  float shadowSize = -1.0f;
  float shadowScale = -1.0f;
  VECTOR4<float, float, float, float> colour1{-1.0f, -1.0f, -1.0f, -1.0f};
  VECTOR4<float, float, float, float> colour2{-1.0f, -1.0f, -1.0f, -1.0f};
};
// Shared by SetColorConstants and the draw helpers. DrawColor and DrawTexturedRect pass the cached
// shadow values (and colour2) back in, so those values stay as last written.
ColorConstantCache_t ColorConstantCache;

// Pixel-shader constant buffer, sampler and shader of a render type.
struct PipelineState_t {
  bool valid = false;
  ID3D11Buffer* constants = nullptr;
  ID3D11SamplerState* sampler = nullptr;
  Graphics::PixelShader_t* shader = nullptr;
};

// None and any unlisted value give valid == false, which SetRenderTypeState treats as nothing to
// bind. The palette kinds read PaletteConstantBuffer, and the shadow kinds use PointBorderSampler.
PipelineState_t PipelineOf(ERenderType type) {
  switch (type) {
    case ERenderType::Texture: return {true, ColorConstantBuffer, PointWrapSampler, InterfaceTexturePixelShader};
    case ERenderType::TextureLinear:
      return {true, ColorConstantBuffer, LinearClampSampler, InterfaceTexturePixelShader};
    case ERenderType::Text: return {true, ColorConstantBuffer, PointWrapSampler, TextPixelShader};
    case ERenderType::TextMultiColor: return {true, PaletteConstantBuffer, PointWrapSampler, TextMultiColorPixelShader};
    case ERenderType::TextShadow: return {true, ColorConstantBuffer, PointBorderSampler, TextShadowPixelShader};
    case ERenderType::TextMultiColorShadow:
      return {true, PaletteConstantBuffer, PointBorderSampler, TextMultiColorShadowPixelShader};
    case ERenderType::Color: return {true, ColorConstantBuffer, PointWrapSampler, ColorPixelShader};
    default: return {};
  }
}

// A shader of the kind loaded into *slot, replacing (and destroying) what the slot held.
template <class Shader>
bool LoadInto(Shader** slot, int kind, const char* path, const D3D11_INPUT_ELEMENT_DESC* elements, int count,
              Graphics::InputLayout_t** layout) {
  // The slot is cleared before loading, so a failed load leaves it null rather than pointing at
  // the deleted shader.
  delete *slot;
  *slot = nullptr;
  return LoadShader(GraphicsDevice, kind, path, slot, elements, count, layout);
}

// Dynamic with CPU write access so that SetColorConstants can Map it with WRITE_DISCARD. A null
// initial creates the buffer with no contents.
bool CreateDynamicConstantBuffer(UINT bytes, const void* initial, ID3D11Buffer** out) {
  const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{initial, 0, 0};
  HRESULT result = S_OK;
  // The HRESULT is not inspected; only the bool result decides.
  return GraphicsDevice->CreateBuffer(&desc, initial ? &data : nullptr, out, &result);
}

bool CreateSampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address, ID3D11SamplerState** out) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.MipLODBias = 0.0f;
  desc.MaxAnisotropy = 1;
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  desc.MinLOD = 0.0f;
  // With MaxLOD at FLT_MAX, no mip level is excluded.
  desc.MaxLOD = FLT_MAX;
  HRESULT result = S_OK;
  return GraphicsDevice->CreateSamplerState(&desc, out, &result);
}

// cos or sin of a right angle is exact, so that a turned quad lands on whole pixels.
float SnapToInteger(float value) {
  const float nearest = std::round(value);
  // For example, cos(π/2) in float is about -4.4e-8, which snaps to 0. A value such as 0.5 is
  // returned unchanged.
  return std::fabs(value - nearest) <= 1e-6f ? nearest : value;
}

void BindQuadBuffers(Graphics::DeviceContext_t* context, InterfaceRect* rect) {
  const UINT stride = sizeof(InterfaceVertex_t);
  const UINT offset = 0;
  // The stride is the 20-byte vertex, and the 16-bit index format matches the uint16 indices of
  // QuadIndexBuffer.
  context->IASetVertexBuffers(0, 1, &rect->vertexBuffer, &stride, &offset);
  context->IASetIndexBuffer(*rect->GetIndexBuffer(), DXGI_FORMAT_R16_UINT, 0);
}

}  // namespace

bool InitializeInterfaceRenderer(const DirectX::XMMATRIX& projection) {
  // Nothing is created without a device. Any later step that fails returns false at once, and
  // everything made before it stays in place.
  if (!GraphicsDevice) return false;
  static const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  // The input layout is made together with the vertex shader, and LoadInto clears only the shader
  // slot, so the old layout is deleted here.
  delete InterfaceInputLayout;
  InterfaceInputLayout = nullptr;
  if (!LoadInto(&InterfaceVertexShader, VertexShaderKind, "shaders/interface_VS.cso", elements, 2,
                &InterfaceInputLayout))
    return false;

  const struct {
    Graphics::PixelShader_t** slot;
    const char* path;
  } pixelShaders[] = {
      {&TextPixelShader, "shaders/text_PS.cso"},
      {&TextMultiColorPixelShader, "shaders/text_multi_color_PS.cso"},
      {&TextShadowPixelShader, "shaders/text_shadow_PS.cso"},
      {&TextMultiColorShadowPixelShader, "shaders/text_multi_color_shadow_PS.cso"},
      {&ColorPixelShader, "shaders/color_PS.cso"},
      {&InterfaceTexturePixelShader, "shaders/interfacetexture_PS.cso"},
  };
  // Pixel shaders take no input layout. The loop stops at the first shader that fails.
  for (const auto& shader : pixelShaders)
    if (!LoadInto(shader.slot, PixelShaderKind, shader.path, nullptr, 0, nullptr)) return false;

  // The projection matrix is the buffer's initial data, so the vertex shader has it from creation
  // on.
  if (!CreateDynamicConstantBuffer(sizeof(projection), &projection, &MatrixConstantBuffer)) return false;
  if (!CreateSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, &PointWrapSampler)) return false;
  if (!CreateSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, &LinearClampSampler)) return false;
  if (!CreateSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_BORDER, &PointBorderSampler)) return false;
  // A new colour buffer holds nothing the cache could vouch for.
  ColorConstantCache = ColorConstantCache_t();
  if (!CreateDynamicConstantBuffer(sizeof(ColorConstants_t), nullptr, &ColorConstantBuffer)) return false;
  // 4128 bytes is 256 colours of 16 bytes (4096) plus 32 bytes of shadow fields.
  if (!CreateDynamicConstantBuffer(4128, nullptr, &PaletteConstantBuffer)) return false;
  return true;
}

bool CreateQuadIndexBuffer() {
  if (!GraphicsDevice) return false;
  // These are two triangles over the vertices in the order Update writes them: top-left,
  // top-right, bottom-right, bottom-left.
  static const std::uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
  const D3D11_BUFFER_DESC desc{sizeof(indices), D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{indices, 0, 0};
  HRESULT result = S_OK;
  return GraphicsDevice->CreateBuffer(&desc, &data, &QuadIndexBuffer, &result);
}

void SetRenderTypeState(Graphics::DeviceContext_t* context, ERenderType newType, ERenderType previousType) {
  const PipelineState_t next = PipelineOf(newType);
  // None means nothing is bound yet. The vertex stage is bound once per frame, and for an invalid
  // new kind only that much is bound.
  if (previousType == ERenderType::None) {
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetConstantBuffers(0, 1, &MatrixConstantBuffer);
    context->IASetInputLayout(InterfaceInputLayout);
    context->VSSetShader(InterfaceVertexShader);
    if (!next.valid) return;
    context->PSSetConstantBuffers(0, 1, &next.constants);
    context->PSSetSamplers(0, 1, &next.sampler);
    context->PSSetShader(next.shader);
    return;
  }
  // An invalid new kind leaves the previous pixel state bound.
  if (newType == previousType || !next.valid) return;
  // Only what differs from the previous kind is bound again (the two texture kinds share their shader).
  const PipelineState_t before = PipelineOf(previousType);
  // For example, going from Texture to TextureLinear rebinds only the sampler. Going from Text to
  // TextMultiColor rebinds the constants and the shader but keeps PointWrapSampler.
  if (!before.valid || next.constants != before.constants) context->PSSetConstantBuffers(0, 1, &next.constants);
  if (!before.valid || next.sampler != before.sampler) context->PSSetSamplers(0, 1, &next.sampler);
  if (!before.valid || next.shader != before.shader) context->PSSetShader(next.shader);
}

void SetColorConstants(Graphics::DeviceContext_t* context, const VECTOR4<float, float, float, float>& colour1,
                       const VECTOR4<float, float, float, float>& colour2, float shadowSize, float shadowScale) {
  ColorConstantCache_t& cache = ColorConstantCache;
  // NaN compares unequal to everything, so a NaN argument always forces a write.
  if (shadowSize == cache.shadowSize && shadowScale == cache.shadowScale && colour1 == cache.colour1 &&
      colour2 == cache.colour2)
    return;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // If Map fails, the cache is left alone, so the next call tries the write again.
  if (!context->Map(ColorConstantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) || !mapped.pData) return;
  // For a shadow size of 2.3, the radius is ceil(2.3) = 3 and shadowSizeMinusOne is 1.3.
  ColorConstants_t constants{{colour1.x, colour1.y, colour1.z, colour1.w},
                             {colour2.x, colour2.y, colour2.z, colour2.w},
                             static_cast<std::int32_t>(std::ceil(shadowSize)),
                             shadowSize - 1.0f,
                             shadowScale,
                             0};
  std::memcpy(mapped.pData, &constants, sizeof(constants));
  context->Unmap(ColorConstantBuffer, 0);
  // The cache is updated only after the data has reached the buffer.
  cache.shadowSize = shadowSize;
  cache.shadowScale = shadowScale;
  cache.colour1 = colour1;
  cache.colour2 = colour2;
}

void ReleaseBuffer(ID3D11Buffer*& buffer) {
  if (buffer && GraphicsDevice) GraphicsDevice->ReleaseBuffer(&buffer);
  buffer = nullptr;
}

InterfaceRect::~InterfaceRect() { ReleaseBuffer(vertexBuffer); }

// Converts the pixel rectangle to window-centred, y-up coordinates. For an 800×600 window,
// position (100, 50) and size (200, 40) give left -300, top 250, right -100 and bottom 210.
bool InterfaceRect::Update(Graphics::DeviceContext_t* context, VECTOR2<int, int> position, VECTOR2<int, int> size,
                           VECTOR2<float, float> uvStart, VECTOR2<float, float> uvEnd, float angle) {
  pixelPosition = position;
  pixelSize = size;
  const float halfW = static_cast<float>(Interface::windowSize.width) * 0.5f;
  const float halfH = static_cast<float>(Interface::windowSize.height) * 0.5f;
  const float left = static_cast<float>(position.x) - halfW;
  const float top = halfH - static_cast<float>(position.y);
  const float right = left + static_cast<float>(size.x);
  const float bottom = top - static_cast<float>(size.y);
  InterfaceVertex_t vertices[4] = {
      {left, top, 0.0f, uvStart.x, uvStart.y},
      {right, top, 0.0f, uvEnd.x, uvStart.y},
      {right, bottom, 0.0f, uvEnd.x, uvEnd.y},
      {left, bottom, 0.0f, uvStart.x, uvEnd.y},
  };
  const float c = SnapToInteger(std::cos(angle));
  const float s = SnapToInteger(std::sin(angle));
  // Angle 0 gives c = 1 and s = 0, which skips the turn. π/2 gives exactly c = 0 and s = 1 after
  // snapping.
  if (c != 1.0f || s != 0.0f) {
    const float cx = left + static_cast<float>(size.x) * 0.5f;
    const float cy = top - static_cast<float>(size.y) * 0.5f;
    for (InterfaceVertex_t& v : vertices) {
      const float dx = v.x - cx;
      const float dy = v.y - cy;
      // With y up, a point right of the centre (dx 1, dy 0) at s = 1 moves to dy -1, which is
      // below the centre: a clockwise turn on screen.
      v.x = cx + dx * c + dy * s;
      v.y = cy - dx * s + dy * c;
    }
  }

  // An existing buffer is rewritten in place. The buffer has DEFAULT usage, so UpdateSubresource
  // applies. A null context falls back to GraphicsContext.
  if (vertexBuffer) {
    if (!context) context = GraphicsContext;
    if (!context) return false;
    context->UpdateSubresource(vertexBuffer, 0, nullptr, vertices, sizeof(vertices), sizeof(vertices));
    return true;
  }
  if (!GraphicsDevice) return false;
  const D3D11_BUFFER_DESC desc{sizeof(vertices), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
  HRESULT result = S_OK;
  // On the first call the buffer is created with the vertices as its initial data. If creation
  // fails, vertexBuffer is presumably left null, so the next call takes this path again.
  return GraphicsDevice->CreateBuffer(&desc, &data, &vertexBuffer, &result);
}

void InterfaceRect::DrawColor(Graphics::DeviceContext_t* context, const VECTOR4<float, float, float, float>& colour1,
                              const VECTOR4<float, float, float, float>& colour2) {
  // Passing the cached shadow values back keeps them unchanged, so only a change of colour causes
  // a write.
  SetColorConstants(context, colour1, colour2, ColorConstantCache.shadowSize, ColorConstantCache.shadowScale);
  BindQuadBuffers(context, this);
  context->DrawIndexed(GetIndexCount(), 0, 0);
}

bool DrawTexturedRect(Graphics::DeviceContext_t* context, InterfaceRect* rect, ID3D11ShaderResourceView* view,
                      const VECTOR4<float, float, float, float>& colour1) {
  // colour2 and the shadow values are the cached ones, so only colour1 can cause a write.
  SetColorConstants(context, colour1, ColorConstantCache.colour2, ColorConstantCache.shadowSize,
                    ColorConstantCache.shadowScale);
  // The view is bound to pixel-shader slot 0 and stays bound after the draw.
  context->PSSetShaderResources(0, 1, &view);
  BindQuadBuffers(context, rect);
  context->DrawIndexed(rect->GetIndexCount(), 0, 0);
  return true;
}

bool Interface::Render(Graphics::DeviceContext_t* context) {
  LOCK rootLock(&RootObjectsMutex);
  // The dispatch spans the drawing too: objects released by the flush may be in the queue, so the flush waits
  // until the queue is drawn and emptied.
  RootDispatch dispatch;
  // One timestamp for the whole frame, so every object draws against the same time.
  const std::int64_t time = GetTimestamp();
  ForEachRootObject([&](InterfaceObject* root) { root->Draw(context, time); });

  // Higher depths over lower ones; within a depth one kind after the other; otherwise the order of the walk, so a
  // frame draws the same way every run.
  std::stable_sort(RenderQueue.begin(), RenderQueue.end(), [](const RenderQueueEntry_t& a, const RenderQueueEntry_t& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.renderType < b.renderType;
  });

  // Starting from None makes the first drawn entry bind the whole pipeline.
  ERenderType current = ERenderType::None;
  bool scissorSet = false;
  VECTOR4<int, int, int, int> scissor{0, 0, 0, 0};
  for (const RenderQueueEntry_t& entry : RenderQueue) {
    InterfaceRenderObject* object = entry.object;
    // The pipeline follows GetRenderType at draw time, while the sort used the kind recorded at
    // queue time.
    const ERenderType type = object->GetRenderType();
    const VECTOR4<int, int, int, int> clip = object->clipRect;  // {left, top, right, bottom}
    // An empty or inverted clip is skipped before any state changes. For example, {10, 20, 10, 40}
    // has zero width.
    if (!(clip.y < clip.w && clip.x < clip.z)) continue;
    if (type != current) {
      SetRenderTypeState(context, type, current);
      current = type;
    }
    // The scissor is set for the first drawn entry and afterwards only when the clip differs from
    // the last one set.
    if (!scissorSet || clip != scissor) {
      const D3D11_RECT rect{clip.x, clip.y, clip.z, clip.w};
      context->RSSetScissorRects(1, &rect);
      scissor = clip;
      scissorSet = true;
    }
    object->Render(context);
  }
  // clear keeps the vector's capacity for the next frame.
  RenderQueue.clear();
  return true;
}

void ReleaseInterfaceRenderer() {
  // Without a device, nothing is released and the pointers keep their values.
  if (GraphicsDevice == nullptr) return;
  delete std::exchange(InterfaceVertexShader, nullptr);
  delete std::exchange(InterfaceInputLayout, nullptr);
  for (Graphics::PixelShader_t** shader : {&TextPixelShader, &TextMultiColorPixelShader, &TextShadowPixelShader,
                                           &TextMultiColorShadowPixelShader, &ColorPixelShader,
                                           &InterfaceTexturePixelShader})
    delete std::exchange(*shader, nullptr);
  for (ID3D11Buffer** buffer : {&MatrixConstantBuffer, &ColorConstantBuffer, &PaletteConstantBuffer, &QuadIndexBuffer})
    ReleaseBuffer(*buffer);
  for (ID3D11SamplerState** sampler : {&PointWrapSampler, &LinearClampSampler, &PointBorderSampler}) {
    // Each sampler pointer is cleared whether or not it held a sampler.
    if (*sampler) GraphicsDevice->ReleaseSamplerState(sampler);
    *sampler = nullptr;
  }
}
