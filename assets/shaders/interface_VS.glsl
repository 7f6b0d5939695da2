//!vornak vertex interface_VS
#version 330 core
// Interface quads. Positions are window-centred pixels with y up; the projection is the 64-byte matrix of constant
// buffer 0, 16 floats as stored (rows of a matrix for row vectors), which std140 reads as the columns of
// `projection`, so `projection * v` is the row vector v times that matrix.

layout(std140) uniform VS_CB0 {
  mat4 projection;
};

in vec3 POSITION;
in vec2 TEXCOORD;

out vec2 uv;

void main() {
  gl_Position = projection * vec4(POSITION, 1.0);
  // The projection maps z = 0 in front of the near plane, where Direct3D clips; the depth is set here instead, so
  // that no quad is clipped whatever its z.
  gl_Position.z = 0.0;
  uv = TEXCOORD;
}
