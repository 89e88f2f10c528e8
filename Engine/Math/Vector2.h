// A 2D vector of 32-bit floats. Equality is exact; use Approximately for
// tolerant comparison.
#pragma once

#include <cmath>
#include <ostream>

namespace Engine {

// A plain value type: the arithmetic operators return new vectors, and only += and -= change the
// one they are called on.
struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  static constexpr Vector2 Zero() { return {0.0f, 0.0f}; }
  static constexpr Vector2 One() { return {1.0f, 1.0f}; }

  float Length() const { return std::sqrt(x * x + y * y); }
  // Avoids the square root, which is enough for comparing lengths; compare it with a squared
  // limit.
  float SquaredLength() const { return x * x + y * y; }
  // (3, 4) has length 5 and gives (0.6, 0.8). A vector of length 1e-8 or less gives the zero
  // vector instead of a division by almost nothing, so the result is not always of unit length.
  Vector2 Normalized() const {
    float len = Length();
    return len > 1e-8f ? Vector2{x / len, y / len} : Vector2{};
  }
  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).Length(); }
  // `t` is not clamped, so values outside 0 to 1 continue along the line past `a` or `b`.
  static Vector2 Lerp(Vector2 a, Vector2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
  static Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  // Tests each axis separately, so the accepted region is a square around `b`, not a circle.
  static bool Approximately(Vector2 a, Vector2 b, float eps = 1e-5f) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
  }

  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  friend constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }
  friend constexpr bool operator==(Vector2, Vector2) = default;
  friend std::ostream& operator<<(std::ostream& os, Vector2 v) { return os << '(' << v.x << ", " << v.y << ')'; }
};

}  // namespace Engine
