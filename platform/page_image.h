// Page images: decoding PNG or JPEG bytes into RGBA pixels, cutting a
// rectangle out of an image, and encoding RGBA pixels as PNG.
//
// Pure functions on values the caller owns; callable from any thread. An
// image knows its resolution, so its size in points (1/72 inch) follows from
// its pixel size: pixels × 72 / dpi. Images without a resolution count as
// 72 dpi, one pixel per point. Failures give an absent result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// Resolution assumed for images that carry none (one pixel per point).
inline constexpr double kDefaultImageDpi = 72.0;
// Largest width or height, in pixels, that decoding accepts.
inline constexpr uint32_t kMaxImageSide = 20000;
// Largest decoded image, in bytes of RGBA pixels, that decoding accepts.
inline constexpr uint64_t kMaxImageBytes = 512ull * 1024 * 1024;

// An 8-bit RGBA image, rows top to bottom, no padding between rows.
struct RgbaImage {
  uint32_t width = 0;   // pixels
  uint32_t height = 0;  // pixels
  double dpiX = kDefaultImageDpi;
  double dpiY = kDefaultImageDpi;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  double widthPoints() const { return width * 72.0 / dpiX; }
  double heightPoints() const { return height * 72.0 / dpiY; }
};

// Decodes PNG or JPEG `bytes` (told apart by their signature). Absent when
// the bytes are neither, are damaged, or exceed the size limits above.
std::optional<RgbaImage> decodeImage(std::string_view bytes);

// The part of `image` at pixel (x, y) of size width × height, as a new image
// with the same resolution. Absent when the rectangle is empty or does not lie
// inside the image.
std::optional<RgbaImage> cropImage(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Encodes `image` as PNG (truecolour with alpha, its resolution as pHYs),
// tuned for speed: zlib level 1 and the "up" filter on every row. Absent on
// failure.
std::optional<std::string> encodePng(const RgbaImage& image);

}  // namespace tessavo
