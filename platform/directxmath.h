// DirectXMath: the matrix type and the one projection the launcher uses.
#pragma once

namespace DirectX {

// 4 x 4 floats, row-major, for row vectors (v' = v * M): the translation is in the last row.
struct alignas(16) XMMATRIX {
  float m[4][4];
};

// Left-handed orthographic projection of a view of the given size, centred on the origin, mapping z from nearZ to
// farZ onto 0..1.
inline XMMATRIX XMMatrixOrthographicLH(float viewWidth, float viewHeight, float nearZ, float farZ) {
  const float range = 1.0f / (farZ - nearZ);
  XMMATRIX matrix = {};
  matrix.m[0][0] = 2.0f / viewWidth;
  matrix.m[1][1] = 2.0f / viewHeight;
  matrix.m[2][2] = range;
  matrix.m[3][2] = -range * nearZ;
  matrix.m[3][3] = 1.0f;
  return matrix;
}

}  // namespace DirectX
