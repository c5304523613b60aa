// Page images: reading the header of PNG or JPEG bytes, decoding them into
// RGBA pixels and cutting a rectangle out of an image (the PNG encoder is in
// print/png_encoder.h).
//
// Pure functions on values the caller owns; callable from any thread. An
// image knows its resolution, so its size in points (1/72 inch) follows from
// its pixel size: pixels × 72 / dpi. Images without a resolution count as
// 72 dpi, one pixel per point. Failures give an absent result.
#pragma once

#include <cstdint>
#include <functional>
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
// The first eight bytes of every PNG.
inline constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Metres per inch: a PNG's pHYs chunk counts pixels per metre.
inline constexpr double kMetresPerInch = 0.0254;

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

// What the header of an image tells, read without decoding any pixel.
struct ImageHeader {
  uint32_t width = 0;   // pixels
  uint32_t height = 0;  // pixels
  // Bytes from the signature up to and including the image's end (PNG: the
  // IEND chunk; JPEG: the EOI marker); bytes after it belong to no image.
  size_t length = 0;
};

// Reads the header of PNG (IHDR, then the chunk lengths up to IEND) or JPEG
// (the frame header through libturbojpeg, then the segments and entropy-coded
// data up to EOI) `bytes`. Time linear in the bytes, memory constant. Absent
// when the bytes are neither, the header is damaged, or the end is missing.
// An image with a header may still fail to decode.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

// Decodes PNG or JPEG `bytes` (told apart by their signature). Absent when
// the bytes are neither, are damaged, or exceed the size limits above.
std::optional<RgbaImage> decodeImage(std::string_view bytes);

// A rectangle of pixels.
struct PixelRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Chooses the part of an image to keep, given its size and resolution (the
// header's pixels are empty); absent keeps nothing.
using RegionChooser = std::function<std::optional<PixelRect>(const RgbaImage& header)>;

// Decodes `bytes` like decodeImage, keeping only the rectangle `region`
// chooses (the whole image when `region` is null). PNG pages are cut while
// they are decoded, so the whole page is never held. Absent also when the
// chosen rectangle is empty or does not lie inside the image.
std::optional<RgbaImage> decodeImageRegion(std::string_view bytes, const RegionChooser* region);

// The part of `image` at pixel (x, y) of size width × height, as a new image
// with the same resolution. Absent when the rectangle is empty or does not lie
// inside the image. `image` holds width × height × 4 bytes (asserted).
std::optional<RgbaImage> cropImage(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

}  // namespace tessavo
