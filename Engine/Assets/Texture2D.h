// Engine::Texture2D: a picture of RGBA pixels, 8 bits per channel, stored
// row by row from the top row down. LoadImage decodes PNG data into it.
// Created with MakeObject<Texture2D>(width, height) or by the resource loader.
//
// Threads: main thread, like every engine object.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Engine/Core/Object.h"

namespace Engine {

class Texture2D : public Object {
 public:
  // A width x height texture of transparent black pixels. Negative sizes
  // throw ArgumentOutOfRangeError.
  Texture2D(int width, int height);

  int Width() const noexcept { return m_Width; }
  int Height() const noexcept { return m_Height; }

  // RGBA bytes, 4 per pixel, top row first; valid until the next LoadImage.
  std::span<const uint8_t> RawData() const noexcept { return m_Pixels; }
  // The pixel at column x, row y (row 0 is the top row), as R, G, B, A.
  // Out-of-range coordinates throw ArgumentOutOfRangeError.
  std::array<uint8_t, 4> GetPixel(int x, int y) const;
  void SetPixel(int x, int y, std::array<uint8_t, 4> rgba);

  // The largest picture LoadImage decodes: each side at most kMaxImageSide
  // pixels and at most kMaxImageBytes of RGBA pixels (8192 x 8192), checked
  // from the header before any pixel memory is allocated.
  static constexpr uint32_t kMaxImageSide = 16384;
  static constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

  // Decodes PNG `data` (any colour type and bit depth) and takes the
  // picture's size and pixels. Returns false and leaves the texture
  // unchanged when the data is not a readable PNG or is larger than the
  // limits above; `why`, when given, then receives the reason.
  bool LoadImage(std::span<const uint8_t> data, std::string* why = nullptr);

 private:
  int m_Width;
  int m_Height;
  std::vector<uint8_t> m_Pixels;
};

}  // namespace Engine
