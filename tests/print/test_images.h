// Test helpers: page images with a known pattern, and data URLs of them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/page_image.h"

namespace tessavo::testing {

// An RGBA image whose pixel (x, y) is (x % 256, y % 256, (x / 256 + y / 256) % 256, 255).
inline RgbaImage patternImage(uint32_t width, uint32_t height, double dpi = kDefaultImageDpi) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.dpiX = image.dpiY = dpi;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x % 256);
      p[1] = static_cast<uint8_t>(y % 256);
      p[2] = static_cast<uint8_t>((x / 256 + y / 256) % 256);
      p[3] = 255;
    }
  }
  return image;
}

// The pixel (x, y) of `image` as 0xRRGGBBAA.
inline uint32_t pixelAt(const RgbaImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) | (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// A "/print/add" body carrying a PNG of `image`.
inline std::string addPageBody(const RgbaImage& image) {
  return "img=data:image/png;base64," + base64(*encodePng(image));
}

}  // namespace tessavo::testing
