#include "Engine/Assets/Texture2D.h"

#include <png.h>

#include <cstring>

#include "Engine/Core/Errors.h"

namespace Engine {

Texture2D::Texture2D(int width, int height) : m_Width(width), m_Height(height) {
  if (width < 0) throw ArgumentOutOfRangeError("width", "The width must not be negative.");
  if (height < 0) throw ArgumentOutOfRangeError("height", "The height must not be negative.");
  m_Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

std::array<uint8_t, 4> Texture2D::GetPixel(int x, int y) const {
  if (x < 0 || x >= m_Width) throw ArgumentOutOfRangeError("x");
  if (y < 0 || y >= m_Height) throw ArgumentOutOfRangeError("y");
  const uint8_t* p = &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel(int x, int y, std::array<uint8_t, 4> rgba) {
  if (x < 0 || x >= m_Width) throw ArgumentOutOfRangeError("x");
  if (y < 0 || y >= m_Height) throw ArgumentOutOfRangeError("y");
  std::memcpy(&m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 4], rgba.data(), 4);
}

bool Texture2D::LoadImage(std::span<const uint8_t> data) {
  if (data.empty()) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  // Refuse pictures whose pixel buffer would not fit comfortably in memory.
  constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
  if (static_cast<uint64_t>(image.width) * image.height > kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  m_Width = static_cast<int>(image.width);
  m_Height = static_cast<int>(image.height);
  m_Pixels = std::move(pixels);
  png_image_free(&image);
  return true;
}

}  // namespace Engine
