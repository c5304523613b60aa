#include "print/page_image.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace tessavo {
namespace {

constexpr unsigned char kJpegSignature[] = {0xff, 0xd8, 0xff};

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

struct TurboJpegDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegDeleter>;

bool startsWith(std::string_view bytes, const unsigned char* signature, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

bool withinLimits(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height * 4 <= kMaxImageBytes;
}

// The part of the image `region` chooses, or the whole image without one.
std::optional<PixelRect> chosenRect(const RgbaImage& header, const RegionChooser* region) {
  assert(withinLimits(header.width, header.height) && "the header of an image that is decoded");
  if (!region) return PixelRect{0, 0, header.width, header.height};
  auto rect = (*region)(header);
  if (!rect || rect->width == 0 || rect->height == 0 || static_cast<uint64_t>(rect->x) + rect->width > header.width ||
      static_cast<uint64_t>(rect->y) + rect->height > header.height) {
    return std::nullopt;
  }
  return rect;
}

std::optional<RgbaImage> decodePng(std::string_view bytes, const RegionChooser* region) {
  assert(startsWith(bytes, kPngSignature, sizeof kPngSignature));
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (!withinLimits(ihdr.width, ihdr.height)) return std::nullopt;
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  spng_phys phys{};
  if (spng_get_phys(ctx.get(), &phys) == 0 && phys.unit_specifier == 1 && phys.ppu_x > 0 && phys.ppu_y > 0) {
    image.dpiX = phys.ppu_x * kMetresPerInch;
    image.dpiY = phys.ppu_y * kMetresPerInch;
  }
  auto rect = chosenRect(image, region);
  if (!rect) return std::nullopt;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  const bool whole = rect->x == 0 && rect->y == 0 && rect->width == image.width && rect->height == image.height;
  if (whole || ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    image.pixels.resize(size);
    if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      return std::nullopt;
    }
    if (whole) return image;
    return cropImage(image, rect->x, rect->y, rect->width, rect->height);
  }
  // Row by row, keeping only the chosen rows and columns: the whole page is
  // never held in memory. Every row is decoded, so damage anywhere is found.
  if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
    return std::nullopt;
  }
  assert(size % image.height == 0);
  const size_t rowBytes = size / image.height;
  assert(rowBytes >= (static_cast<size_t>(rect->x) + rect->width) * 4);
  std::vector<uint8_t> row(rowBytes);
  RgbaImage out;
  out.width = rect->width;
  out.height = rect->height;
  out.dpiX = image.dpiX;
  out.dpiY = image.dpiY;
  out.pixels.resize(static_cast<size_t>(rect->width) * rect->height * 4);
  const size_t keptBytes = static_cast<size_t>(rect->width) * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    const int result = spng_decode_row(ctx.get(), row.data(), row.size());
    if (result != 0 && !(result == SPNG_EOI && y + 1 == image.height)) return std::nullopt;
    if (y >= rect->y && y < rect->y + rect->height) {
      std::memcpy(out.pixels.data() + (y - rect->y) * keptBytes, row.data() + static_cast<size_t>(rect->x) * 4,
                  keptBytes);
    }
  }
  return out;
}

// The density of a JFIF APP0 segment right after the SOI marker, in dpi.
void readJfifDensity(std::string_view bytes, RgbaImage& image) {
  assert(startsWith(bytes, kJpegSignature, sizeof kJpegSignature));
  // FF D8, FF E0, length (2), "JFIF\0", version (2), units, Xdensity (2), Ydensity (2)
  if (bytes.size() < 18) return;
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (at(2) != 0xff || at(3) != 0xe0 || std::memcmp(bytes.data() + 6, "JFIF", 5) != 0) return;
  const int units = at(13);
  const double x = at(14) * 256 + at(15);
  const double y = at(16) * 256 + at(17);
  if (x <= 0 || y <= 0) return;
  if (units == 1) {  // dots per inch
    image.dpiX = x;
    image.dpiY = y;
  } else if (units == 2) {  // dots per centimetre
    image.dpiX = x * 2.54;
    image.dpiY = y * 2.54;
  }
}

std::optional<RgbaImage> decodeJpeg(std::string_view bytes) {
  assert(startsWith(bytes, kJpegSignature, sizeof kJpegSignature));
  TurboJpegHandle handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::nullopt;
  }
  if (!withinLimits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return std::nullopt;
  RgbaImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  if (tjDecompress2(handle.get(), data, bytes.size(), image.pixels.data(), width, 0, height, TJPF_RGBA,
                    TJFLAG_STOPONWARNING) != 0) {
    return std::nullopt;
  }
  readJfifDensity(bytes, image);
  return image;
}

uint32_t bigEndian32(std::string_view bytes, size_t at) {
  assert(at <= bytes.size() && bytes.size() - at >= 4);
  auto byteAt = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return (byteAt(0) << 24) | (byteAt(1) << 16) | (byteAt(2) << 8) | byteAt(3);
}

uint32_t bigEndian16(std::string_view bytes, size_t at) {
  assert(at <= bytes.size() && bytes.size() - at >= 2);
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

// Largest PNG chunk length (PNG: at most 2^31 - 1).
constexpr uint32_t kMaxPngChunkLength = 0x7fffffff;
// A PNG chunk: length (4), type (4), data, CRC (4).
constexpr size_t kPngChunkOverhead = 12;

// The end of the IEND chunk of a PNG whose IHDR spng has read.
std::optional<size_t> pngEnd(std::string_view bytes) {
  assert(startsWith(bytes, kPngSignature, sizeof kPngSignature));
  size_t at = sizeof kPngSignature;
  while (bytes.size() - at >= kPngChunkOverhead) {
    const uint32_t length = bigEndian32(bytes, at);
    if (length > kMaxPngChunkLength || length > bytes.size() - at - kPngChunkOverhead) return std::nullopt;
    const bool end = bytes.compare(at + 4, 4, "IEND") == 0;
    at += kPngChunkOverhead + length;
    if (end) return at;
  }
  return std::nullopt;
}

std::optional<ImageHeader> readPngHeader(std::string_view bytes) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  auto end = pngEnd(bytes);
  if (!end) return std::nullopt;
  // Only the image's own bytes: spng reads the chunks before the first IDAT.
  if (spng_set_png_buffer(ctx.get(), bytes.data(), *end) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  return ImageHeader{ihdr.width, ihdr.height, *end};
}

// JPEG markers that stand alone, without a length: TEM and RST0..RST7.
bool isStandaloneMarker(unsigned char marker) { return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7); }

// The end of the EOI marker of a JPEG: segments are skipped by their length,
// entropy-coded data after each SOS up to the next marker other than a
// stuffed 0xFF00 or a restart marker.
std::optional<size_t> jpegEnd(std::string_view bytes) {
  assert(startsWith(bytes, kJpegSignature, sizeof kJpegSignature));
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t pos = 2;  // after SOI
  while (true) {
    if (pos >= bytes.size() || at(pos) != 0xff) return std::nullopt;
    while (pos < bytes.size() && at(pos) == 0xff) ++pos;  // fill bytes
    if (pos >= bytes.size()) return std::nullopt;
    const unsigned char marker = at(pos++);
    if (marker == 0xd9) return pos;  // EOI
    if (marker == 0xd8 || marker == 0x00) return std::nullopt;
    if (isStandaloneMarker(marker)) continue;
    if (bytes.size() - pos < 2) return std::nullopt;
    const uint32_t length = bigEndian16(bytes, pos);
    if (length < 2 || length > bytes.size() - pos) return std::nullopt;
    pos += length;
    if (marker != 0xda) continue;  // not SOS
    while (true) {
      const void* found = std::memchr(bytes.data() + pos, 0xff, bytes.size() - pos);
      if (!found) return std::nullopt;
      pos = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
      if (pos + 1 >= bytes.size()) return std::nullopt;
      const unsigned char next = at(pos + 1);
      if (next == 0x00 || isStandaloneMarker(next)) {
        pos += 2;
      } else if (next == 0xff) {
        ++pos;
      } else {
        break;  // a marker: the scan's data ends here
      }
    }
  }
}

std::optional<ImageHeader> readJpegHeader(std::string_view bytes) {
  auto end = jpegEnd(bytes);
  if (!end) return std::nullopt;
  TurboJpegHandle handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()), *end, &width, &height,
                          &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return ImageHeader{static_cast<uint32_t>(width), static_cast<uint32_t>(height), *end};
}

}  // namespace

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
  if (startsWith(bytes, kPngSignature, sizeof kPngSignature)) return readPngHeader(bytes);
  if (startsWith(bytes, kJpegSignature, sizeof kJpegSignature)) return readJpegHeader(bytes);
  return std::nullopt;
}

std::optional<RgbaImage> decodeImage(std::string_view bytes) { return decodeImageRegion(bytes, nullptr); }

std::optional<RgbaImage> decodeImageRegion(std::string_view bytes, const RegionChooser* region) {
  try {
    if (startsWith(bytes, kPngSignature, sizeof kPngSignature)) return decodePng(bytes, region);
    if (startsWith(bytes, kJpegSignature, sizeof kJpegSignature)) {
      auto image = decodeJpeg(bytes);
      if (!image) return std::nullopt;
      auto rect = chosenRect(*image, region);
      if (!rect) return std::nullopt;
      if (rect->width == image->width && rect->height == image->height) return image;
      return cropImage(*image, rect->x, rect->y, rect->width, rect->height);
    }
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

std::optional<RgbaImage> cropImage(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  assert(image.pixels.size() == static_cast<size_t>(image.width) * image.height * 4);
  if (width == 0 || height == 0) return std::nullopt;
  if (static_cast<uint64_t>(x) + width > image.width || static_cast<uint64_t>(y) + height > image.height) {
    return std::nullopt;
  }
  try {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.dpiX = image.dpiX;
    out.dpiY = image.dpiY;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    const size_t sourceStride = static_cast<size_t>(image.width) * 4;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const uint8_t* source = image.pixels.data() + y * sourceStride + static_cast<size_t>(x) * 4;
    for (uint32_t row = 0; row < height; ++row) {
      std::memcpy(out.pixels.data() + row * rowBytes, source + row * sourceStride, rowBytes);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tessavo
