//!vornak pixel interfacetexture_PS
#version 330 core
// An image: the texture, its alpha times the opacity in the first component of colour 1.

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
  vec4 texel = texture(PS_T0, uv);
  target = vec4(texel.rgb, texel.a * colour1.x);
}
