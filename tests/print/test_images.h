// Test helpers: page images with a known pattern, and data URLs of them.
#pragma once

#include <turbojpeg.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/worker_pool.h"
#include "print/page_image.h"
#include "print/png_encoder.h"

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
    const uint32_t n =
        (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) | (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// `image` as PNG, encoded on the calling thread alone.
inline std::string pngOf(const RgbaImage& image) {
  WorkerPool callerOnly{"test-png", 0};
  return *encodePng(image, callerOnly);
}

// A "/print/add" body carrying a PNG of `image`.
inline std::string addPageBody(const RgbaImage& image) { return "img=data:image/png;base64," + base64(pngOf(image)); }

// One PNG chunk with its length and CRC.
inline std::string pngChunk(const std::string& type, const std::string& data) {
  auto bigEndian = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string typed = type + data;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  return bigEndian(static_cast<uint32_t>(data.size())) + typed + bigEndian(static_cast<uint32_t>(crc));
}

// A PNG whose header declares `width` x `height` (8-bit RGBA) and whose image
// data is a few bytes of nothing: a header check accepts it, decoding fails.
inline std::string pngDeclaring(uint32_t width, uint32_t height) {
  std::string ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xff);
  }
  ihdr += std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", std::string("\x78\x01", 2)) +
         pngChunk("IEND", "");
}

// `image` as a baseline (or progressive) JPEG.
inline std::string jpegOf(const RgbaImage& image, bool progressive = false) {
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
  const int status = tjCompress2(handle, image.pixels.data(), static_cast<int>(image.width), 0,
                                 static_cast<int>(image.height), TJPF_RGBA, &jpeg, &size, TJSAMP_420, 90, flags);
  std::string bytes = status == 0 ? std::string(reinterpret_cast<char*>(jpeg), size) : std::string();
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

// `jpeg` with the size in its frame header (SOF0 or SOF2) replaced.
inline std::string jpegDeclaring(std::string jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height & 0xff);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width & 0xff);
      break;
    }
  }
  return jpeg;
}

}  // namespace tessavo::testing
