//!vornak pixel text_multi_color_shadow_PS
#version 330 core
// Multi-colour text (as text_multi_color_PS) over the drop shadow of text_shadow_PS in the palette buffer's shadow
// colour.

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

const int kMaxRadius = 8;

float Falloff(float distance) {
  if (shadowSizeMinus1 <= 0.0) return distance <= 1.0 ? 1.0 : 0.0;
  return clamp(1.0 - max(distance - 1.0, 0.0) * shadowScale, 0.0, 1.0);
}

float Shadow(vec2 texel) {
  int radius = clamp(shadowRadius, 0, kMaxRadius);
  vec2 centre = uv - texel;
  float shadow = 0.0;
  for (int y = -radius; y <= radius; ++y) {
    for (int x = -radius; x <= radius; ++x) {
      float weight = Falloff(length(vec2(x, y)));
      if (weight > 0.0) shadow = max(shadow, texture(PS_T0, centre + vec2(x, y) * texel).r * weight);
    }
  }
  return shadow;
}

void main() {
  vec2 texel = 1.0 / vec2(textureSize(PS_T0, 0));
  vec2 cell = texture(PS_T0, uv).rg;
  vec4 colour = palette[clamp(int(cell.g * 255.0 + 0.5), 0, 255)];
  float text = cell.r * colour.a;
  float shadow = shadowRadius > 0 ? Shadow(texel) * shadowColour.a : 0.0;
  float alpha = text + shadow * (1.0 - text);
  vec3 rgb = alpha > 0.0 ? (colour.rgb * text + shadowColour.rgb * shadow * (1.0 - text)) / alpha : vec3(0.0);
  target = vec4(rgb, alpha);
}
