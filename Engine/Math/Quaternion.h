// A rotation as a unit quaternion of 32-bit floats.
//
// Euler angles are in degrees. Euler(x, y, z) rotates about z first, then x,
// then y (each about the fixed parent axes), which is the usual order for a
// y-up world: q = qy * qx * qz. EulerAngles() gives each angle in [0, 360).
#pragma once

#include <cmath>
#include <numbers>
#include <ostream>

#include "Engine/Math/Vector3.h"

namespace Engine {

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {}; }

  static Quaternion AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.Normalized();
    float half = degrees * (std::numbers::pi_v<float> / 180.0f) * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
  }

  static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
    return AngleAxis(yDeg, Vector3::Up()) * AngleAxis(xDeg, Vector3::Right()) * AngleAxis(zDeg, Vector3::Forward());
  }
  static Quaternion Euler(Vector3 deg) { return Euler(deg.x, deg.y, deg.z); }

  Vector3 EulerAngles() const {
    // Inverse of q = qy * qx * qz, read off the rotation matrix.
    const float rad2deg = 180.0f / std::numbers::pi_v<float>;
    float sinX = 2.0f * (w * x - y * z);
    float ax, ay, az;
    if (std::fabs(sinX) >= 0.99999f) {
      // Gimbal lock: fold z into y.
      ax = std::copysign(90.0f, sinX);
      ay = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z)) * rad2deg;
      az = 0.0f;
    } else {
      ax = std::asin(sinX) * rad2deg;
      ay = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y)) * rad2deg;
      az = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z)) * rad2deg;
    }
    auto wrap = [](float a) {
      a = std::fmod(a, 360.0f);
      if (a < 0.0f) a += 360.0f;
      if (a >= 359.9995f) a = 0.0f;
      return a;
    };
    return {wrap(ax), wrap(ay), wrap(az)};
  }

  Quaternion Inverse() const {
    float n = x * x + y * y + z * z + w * w;
    if (n <= 0.0f) return {};
    return {-x / n, -y / n, -z / n, w / n};
  }

  Quaternion Normalized() const {
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n <= 1e-12f) return {};
    return {x / n, y / n, z / n, w / n};
  }

  static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Same rotation (q and -q are the same rotation).
  static bool Approximately(Quaternion a, Quaternion b, float eps = 1e-4f) {
    return std::fabs(Dot(a, b)) >= 1.0f - eps;
  }

  Quaternion operator*(Quaternion o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
  }

  Vector3 operator*(Vector3 v) const {
    // v' = q v q^-1, expanded.
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }

  friend constexpr bool operator==(Quaternion, Quaternion) = default;
  friend std::ostream& operator<<(std::ostream& os, Quaternion q) {
    return os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
  }
};

}  // namespace Engine
