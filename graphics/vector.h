// Small vectors of two and four components, each of its own type (sizes, positions, colours, rectangles).
#pragma once

template <typename X, typename Y>
struct VECTOR2 {
  X x{};
  Y y{};

  VECTOR2() = default;
  VECTOR2(X x_, Y y_) : x(x_), y(y_) {}

  bool operator==(const VECTOR2&) const = default;
};

template <typename X, typename Y, typename Z, typename W>
struct VECTOR4 {
  X x{};
  Y y{};
  Z z{};
  W w{};

  VECTOR4() = default;
  VECTOR4(X x_, Y y_, Z z_, W w_) : x(x_), y(y_), z(z_), w(w_) {}

  bool operator==(const VECTOR4&) const = default;
};

// The larger of each component (compared unsigned): a size grown to fit another.
inline VECTOR2<unsigned, unsigned> ComponentMax(const VECTOR2<unsigned, unsigned>& a,
                                                const VECTOR2<unsigned, unsigned>& b) {
  return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
}
