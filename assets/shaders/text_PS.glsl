//!vornak pixel text_PS
#version 330 core
// Text in one colour: the texture holds one byte of glyph coverage per pixel, which scales colour 1's alpha.

layout(std140) uniform PS_CB0 {
  vec4 colour1;
  vec4 colour2;
  int shadowRadius;
  float shadowSizeMinus1;
  float shadowScale;
};

uniform sampler2D PS_T0;

in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  float coverage = texture(PS_T0, uv).r;
  target = vec4(colour1.rgb, colour1.a * coverage);
}
