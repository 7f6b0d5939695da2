//!vornak pixel text_multi_color_PS
#version 330 core
// Text in several colours: the texture holds coverage (red) and a palette index (green, index / 255) per pixel;
// the palette is the 4128-byte constant buffer (256 colours, then the shadow fields).

layout(std140) uniform PS_CB0 {
  vec4 palette[256];
  vec4 shadowColour;
  int shadowRadius;
  float shadowSizeMinus1;
  float shadowScale;
};

uniform sampler2D PS_T0;

in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  vec2 texel = texture(PS_T0, uv).rg;
  vec4 colour = palette[clamp(int(texel.g * 255.0 + 0.5), 0, 255)];
  target = vec4(colour.rgb, colour.a * texel.r);
}
