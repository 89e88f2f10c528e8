// Engine::TypeId identifies a registered type by a 64-bit hash of its full
// name ("Game.Core.AssetSettings"). Because the key depends only on the name,
// the same type has the same id in the main program and in every code module,
// whatever order they register in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace Engine {

struct TypeId {
  uint64_t value = 0;

  // FNV-1a over the full name's bytes. Never 0 for a non-empty name in
  // practice; 0 means "no type".
  static constexpr TypeId FromFullName(std::string_view fullName) noexcept {
    uint64_t h = 14695981039346656037ull;
    for (char c : fullName) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
    return TypeId{h};
  }

  constexpr bool IsValid() const noexcept { return value != 0; }
  friend constexpr bool operator==(TypeId, TypeId) = default;
  friend constexpr auto operator<=>(TypeId, TypeId) = default;
};

}  // namespace Engine

template <>
struct std::hash<Engine::TypeId> {
  size_t operator()(Engine::TypeId id) const noexcept { return static_cast<size_t>(id.value); }
};
