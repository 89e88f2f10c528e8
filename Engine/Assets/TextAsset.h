// Engine::TextAsset: an asset holding a file's raw bytes, readable as text
// (the bytes as they are, UTF-8 expected) or as bytes. Created by the
// resource loaders or with MakeObject<TextAsset>(bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Engine/Core/Object.h"

namespace Engine {

class TextAsset : public Object {
 public:
  TextAsset() = default;
  explicit TextAsset(std::string bytes, std::string name = {}) : Object(std::move(name)), m_Bytes(std::move(bytes)) {}

  // The whole content as text; valid while the asset lives.
  const std::string& Text() const noexcept { return m_Bytes; }
  // The same content as bytes.
  std::span<const uint8_t> Bytes() const noexcept {
    return {reinterpret_cast<const uint8_t*>(m_Bytes.data()), m_Bytes.size()};
  }

 private:
  std::string m_Bytes;
};

}  // namespace Engine
