// Game::Core::VectorExtensions: copies of 2D and 3D vectors with one part
// replaced or scaled. Pure; any thread.
#pragma once

#include "Engine/Math/Vector2.h"
#include "Engine/Math/Vector3.h"

namespace Game::Core {

class VectorExtensions {
 public:
  VectorExtensions() = delete;  // a static class

  static constexpr Engine::Vector2 WithX(Engine::Vector2 v, float x) { return {x, v.y}; }
  static constexpr Engine::Vector2 WithY(Engine::Vector2 v, float y) { return {v.x, y}; }
  static constexpr Engine::Vector3 WithX(Engine::Vector3 v, float x) { return {x, v.y, v.z}; }
  static constexpr Engine::Vector3 WithY(Engine::Vector3 v, float y) { return {v.x, y, v.z}; }
  static constexpr Engine::Vector3 WithZ(Engine::Vector3 v, float z) { return {v.x, v.y, z}; }
  // A 3D vector from a 2D one and `z`.
  static constexpr Engine::Vector3 WithZ(Engine::Vector2 v, float z) { return {v.x, v.y, z}; }

  static constexpr Engine::Vector2 Scale(Engine::Vector2 v, float s) { return {v.x * s, v.y * s}; }
  static constexpr Engine::Vector2 Scale(Engine::Vector2 v, float xs, float ys) { return {v.x * xs, v.y * ys}; }
  static constexpr Engine::Vector3 Scale(Engine::Vector3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
  static constexpr Engine::Vector3 Scale(Engine::Vector3 v, float xs, float ys, float zs) {
    return {v.x * xs, v.y * ys, v.z * zs};
  }
};

}  // namespace Game::Core
