// Engine::Texture2D: a picture of RGBA pixels, 8 bits per channel, stored
// row by row from the top row down. LoadImage decodes PNG data into it.
// Created with MakeObject<Texture2D>(width, height) or by the resource loader.
//
// Threads: main thread, like every engine object.
#pragma once

#include <array>
#include <cstdint>
#include <span>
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

  // Decodes PNG `data` (any colour type and bit depth) and takes the
  // picture's size and pixels. Returns false and leaves the texture
  // unchanged when the data is not a readable PNG.
  bool LoadImage(std::span<const uint8_t> data);

 private:
  int m_Width;
  int m_Height;
  std::vector<uint8_t> m_Pixels;
};

}  // namespace Engine
