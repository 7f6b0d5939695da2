// The render queue and the interface renderer: every frame the tree becomes a list of quads, sorted by depth and
// pipeline kind, drawn with one vertex shader, six pixel shaders, three samplers and three constant buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/vector.h"
#include "platform/d3d11.h"
#include "platform/directxmath.h"

class InterfaceRenderObject;

// Pipeline kind of a drawing object; 0 is the state before the first draw of a frame.
enum class ERenderType : std::uint32_t {
  None = 0,
  Texture = 1,        // texture, point sampling
  TextureLinear = 2,  // texture, linear sampling
  Text = 3,           // one-colour text
  TextMultiColor = 4,
  TextShadow = 5,     // one-colour text with a drop shadow
  TextMultiColorShadow = 6,
  Color = 7,          // filled rectangle
};

struct RenderQueueEntry_t {
  InterfaceRenderObject* object;
  std::uint32_t depth;       // the object's depth, compared unsigned
  std::uint32_t renderType;  // GetRenderType() when queued
};

// Filled by the drawing objects during Interface::Render, then sorted, drawn and emptied (keeping its storage).
extern std::vector<RenderQueueEntry_t> RenderQueue;

// The vertex of every quad: window-centred pixels, y up (x − W/2, H/2 − y), and texture coordinates.
struct InterfaceVertex_t {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(InterfaceVertex_t) == 20);

// ColorConstantBuffer, as the pixel shaders read it.
struct ColorConstants_t {
  float colour1[4];
  float colour2[4];
  std::int32_t shadowRadius;  // ceilf(shadow size)
  float shadowSizeMinusOne;
  float shadowScale;
  std::uint32_t unused;
};
static_assert(sizeof(ColorConstants_t) == 48);

// Renderer objects, made once at start-up and kept until the process ends.
extern Graphics::VertexShader_t* InterfaceVertexShader;
extern Graphics::InputLayout_t* InterfaceInputLayout;
extern Graphics::PixelShader_t* TextPixelShader;
extern Graphics::PixelShader_t* TextMultiColorPixelShader;
extern Graphics::PixelShader_t* TextShadowPixelShader;
extern Graphics::PixelShader_t* TextMultiColorShadowPixelShader;
extern Graphics::PixelShader_t* ColorPixelShader;
extern Graphics::PixelShader_t* InterfaceTexturePixelShader;
extern ID3D11Buffer* MatrixConstantBuffer;   // 64 bytes: the projection, vertex-shader slot 0
extern ID3D11Buffer* ColorConstantBuffer;    // 48 bytes, ColorConstants_t
extern ID3D11Buffer* PaletteConstantBuffer;  // 4128 bytes: 256 colours, then the shadow fields at 4096
extern ID3D11SamplerState* PointWrapSampler;
extern ID3D11SamplerState* LinearClampSampler;
extern ID3D11SamplerState* PointBorderSampler;
extern ID3D11Buffer* QuadIndexBuffer;  // 0, 1, 2, 2, 3, 0

// The quad of one drawing control (a member of the control, not an interface object).
class InterfaceRect {
 public:
  InterfaceRect() = default;
  InterfaceRect(const InterfaceRect&) = delete;
  InterfaceRect& operator=(const InterfaceRect&) = delete;
  virtual ~InterfaceRect();
  virtual UINT GetIndexCount() { return 6; }
  virtual ID3D11Buffer* const* GetIndexBuffer() { return &QuadIndexBuffer; }

  // Places the quad on the pixel rectangle, turned by angle (radians, clockwise on screen) about its centre, and
  // writes its vertex buffer (made on the first call; false when it cannot be made, and the next call tries again).
  bool Update(Graphics::DeviceContext_t* context, VECTOR2<int, int> pixelPosition, VECTOR2<int, int> pixelSize,
              VECTOR2<float, float> uvStart, VECTOR2<float, float> uvEnd, float angle);
  // Draws the quad in the colours (the shadow constants stay as they are).
  void DrawColor(Graphics::DeviceContext_t* context, const VECTOR4<float, float, float, float>& colour1,
                 const VECTOR4<float, float, float, float>& colour2);

  VECTOR2<int, int> pixelPosition{0, 0};
  VECTOR2<int, int> pixelSize{0, 0};
  ID3D11Buffer* vertexBuffer = nullptr;
};

// Start-up: shaders, constant buffers and samplers; false at the first failure (what was made stays).
bool InitializeInterfaceRenderer(const DirectX::XMMATRIX& projection);
bool CreateQuadIndexBuffer();
// The renderer's shaders, buffers and samplers, released while the device is still there (nothing without one).
void ReleaseInterfaceRenderer();

// Binds what the new kind needs and the previous one did not have (previous None: the whole pipeline).
void SetRenderTypeState(Graphics::DeviceContext_t* context, ERenderType newType, ERenderType previousType);
// Draws the quad with the texture in pixel-shader slot 0 and colour1 (colour 2 and the shadow stay); true.
bool DrawTexturedRect(Graphics::DeviceContext_t* context, InterfaceRect* rect, ID3D11ShaderResourceView* view,
                      const VECTOR4<float, float, float, float>& colour1);
// Writes the colour constants unless they equal the last ones written.
void SetColorConstants(Graphics::DeviceContext_t* context, const VECTOR4<float, float, float, float>& colour1,
                       const VECTOR4<float, float, float, float>& colour2, float shadowSize, float shadowScale);
// Releases the buffer through GraphicsDevice while there is one, and clears the pointer in either case.
void ReleaseBuffer(ID3D11Buffer*& buffer);
