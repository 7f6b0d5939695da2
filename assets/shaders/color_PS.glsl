//!vornak pixel color_PS
#version 330 core
// A filled rectangle: colour 1.

layout(std140) uniform PS_CB0 {
  vec4 colour1;
  vec4 colour2;
  int shadowRadius;
  float shadowSizeMinus1;
  float shadowScale;
};

in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  target = colour1;
}
