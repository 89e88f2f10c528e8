/*
 * Keeps a picture as one flat buffer, four bytes per pixel, which the constructor zero-fills, the
 * pixel accessors index and LoadImage replaces whole. LoadImage decodes into a local buffer and
 * touches the members only once libpng has succeeded, so a failed load keeps the old picture.
 */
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
  // Both coordinates are checked because the flat index alone would let an x past the width land
  // in the next row.
  if (x < 0 || x >= m_Width) throw ArgumentOutOfRangeError("x");
  if (y < 0 || y >= m_Height) throw ArgumentOutOfRangeError("y");
  // With a width of 10, the pixel at x 3, y 2 starts at byte (2 * 10 + 3) * 4 = 92.
  const uint8_t* p = &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel(int x, int y, std::array<uint8_t, 4> rgba) {
  if (x < 0 || x >= m_Width) throw ArgumentOutOfRangeError("x");
  if (y < 0 || y >= m_Height) throw ArgumentOutOfRangeError("y");
  std::memcpy(&m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 4], rgba.data(), 4);
}

bool Texture2D::LoadImage(std::span<const uint8_t> data, std::string* why) {
  auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (data.empty()) return refuse("the data is empty");
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng's simplified API needs the struct zeroed and the version set before the first read
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    std::string reason = std::string("it is not a readable PNG image (") + image.message + ")";
    png_image_free(&image);
    return refuse(std::move(reason));
  }
  // Makes libpng convert the file's own format to 8-bit RGBA. It must come before PNG_IMAGE_SIZE,
  // which computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  // The header's dimensions are checked before the pixel buffer exists: a
  // few bytes of header must not make the loader allocate gigabytes.
  const uint64_t bytes = uint64_t{image.width} * image.height * 4;
  // Both limits matter: 16384 x 4096 is exactly 256 MiB and passes, while 16384 x 16384 passes the
  // side limit but needs 1 GiB and is refused.
  if (image.width > kMaxImageSide || image.height > kMaxImageSide || bytes > kMaxImageBytes) {
    png_image_free(&image);
    return refuse("the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                  " pixels, larger than the " + std::to_string(kMaxImageSide) + " pixels a side and " +
                  std::to_string(kMaxImageBytes >> 20) + " MiB of pixels a texture may have");
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::string reason = std::string("its pixel data does not decode (") + image.message + ")";
    png_image_free(&image);
    return refuse(std::move(reason));
  }
  m_Width = static_cast<int>(image.width);
  m_Height = static_cast<int>(image.height);
  m_Pixels = std::move(pixels);
  png_image_free(&image);
  return true;
}

}  // namespace Engine
