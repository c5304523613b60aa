/*
 * Turns PNG or JPEG bytes into tightly packed RGBA pixels, crops such images and encodes them as
 * PNG. decodeImage picks the decoder by signature; each decoder checks the header's dimensions
 * before it allocates pixels, then adds the resolution if the file states one. Library handles are
 * held by unique_ptr, so every early return frees them. No state is shared between calls.
 */
#include "platform/page_image.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace tessavo {
namespace {

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char kJpegSignature[] = {0xff, 0xd8, 0xff};
// Pixels per metre in a pHYs chunk for one dot per inch.
constexpr double kMetresPerInch = 0.0254;
// zlib level of the PNG encoder: level 1 with the "up" filter is three times
// faster than the defaults for a few percent more bytes.
constexpr int kPngCompressionLevel = 1;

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

// The side checks come first and keep the 64-bit product from overflowing. Both limits matter:
// 20000 × 6710 needs 536,800,000 bytes and passes, while 20000 × 6711 needs 536,880,000 and
// exceeds the 536,870,912 allowed.
bool withinLimits(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height * 4 <= kMaxImageBytes;
}

std::optional<RgbaImage> decodePng(std::string_view bytes) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
  // A checksum mismatch in a critical or an ancillary chunk makes decoding fail instead of being
  // skipped.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  // Must precede the resize below, so that a small file with a huge declared size cannot cause a
  // huge allocation.
  if (!withinLimits(ihdr.width, ihdr.height)) return std::nullopt;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.resize(size);
  // The tRNS flag turns a transparency chunk into alpha values; without it such pixels would come
  // out opaque.
  if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  spng_phys phys{};
  // The chunk is optional. Only unit 1, pixels per metre, gives a real resolution; otherwise 72
  // dpi stays. For example, 11811 pixels per metre × 0.0254 gives about 300 dpi.
  if (spng_get_phys(ctx.get(), &phys) == 0 && phys.unit_specifier == 1 && phys.ppu_x > 0 && phys.ppu_y > 0) {
    image.dpiX = phys.ppu_x * kMetresPerInch;
    image.dpiY = phys.ppu_y * kMetresPerInch;
  }
  return image;
}

// The density of a JFIF APP0 segment right after the SOI marker, in dpi.
void readJfifDensity(std::string_view bytes, RgbaImage& image) {
  // FF D8, FF E0, length (2), "JFIF\0", version (2), units, Xdensity (2), Ydensity (2)
  if (bytes.size() < 18) return;
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (at(2) != 0xff || at(3) != 0xe0 || std::memcmp(bytes.data() + 6, "JFIF", 5) != 0) return;
  const int units = at(13);
  // Densities are big-endian: bytes 0x01 0x2C give 1 × 256 + 44 = 300.
  const double x = at(14) * 256 + at(15);
  const double y = at(16) * 256 + at(17);
  if (x <= 0 || y <= 0) return;
  // Unit 0 states only a pixel aspect ratio, so it matches neither branch and the default
  // resolution stays.
  if (units == 1) {  // dots per inch
    image.dpiX = x;
    image.dpiY = y;
  } else if (units == 2) {  // dots per centimetre
    image.dpiX = x * 2.54;
    image.dpiY = y * 2.54;
  }
}

std::optional<RgbaImage> decodeJpeg(std::string_view bytes) {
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
  // Pitch 0 means rows without padding, as RgbaImage requires. The flag makes damaged data an
  // error; by default the decoder would carry on after a warning and return a partly wrong
  // picture.
  if (tjDecompress2(handle.get(), data, bytes.size(), image.pixels.data(), width, 0, height, TJPF_RGBA,
                    TJFLAG_STOPONWARNING) != 0) {
    return std::nullopt;
  }
  readJfifDensity(bytes, image);
  return image;
}

}  // namespace

std::optional<RgbaImage> decodeImage(std::string_view bytes) {
  // The pixel buffers can be hundreds of megabytes, so running out of memory is treated like any
  // other failed decode.
  try {
    if (startsWith(bytes, kPngSignature, sizeof kPngSignature)) return decodePng(bytes);
    if (startsWith(bytes, kJpegSignature, sizeof kJpegSignature)) return decodeJpeg(bytes);
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

std::optional<RgbaImage> cropImage(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  // The sums are made in 64 bits: in 32 bits, x = 4294967295 with width 1 would wrap to 0 and
  // pass.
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
    // Points at the rectangle's first pixel. In an image 100 pixels wide, (10, 2) lies at 2 × 400
    // + 40 = byte 840; each further row is one source stride on.
    const uint8_t* source = image.pixels.data() + y * sourceStride + static_cast<size_t>(x) * 4;
    for (uint32_t row = 0; row < height; ++row) {
      std::memcpy(out.pixels.data() + row * rowBytes, source + row * sourceStride, rowBytes);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> encodePng(const RgbaImage& image) {
  // The encoder is given the buffer as it is, so its length must match the dimensions exactly.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return std::nullopt;
  }
  SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::nullopt;
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kPngCompressionLevel);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  // The default resolution is not written, and decoding such a file yields 72 dpi again. Others
  // are rounded to whole pixels per metre: 300 dpi becomes 11811, which reads back as 299.9994.
  if (image.dpiX != kDefaultImageDpi || image.dpiY != kDefaultImageDpi) {
    spng_phys phys{};
    phys.ppu_x = static_cast<uint32_t>(std::lround(image.dpiX / kMetresPerInch));
    phys.ppu_y = static_cast<uint32_t>(std::lround(image.dpiY / kMetresPerInch));
    phys.unit_specifier = 1;
    spng_set_phys(ctx.get(), &phys);
  }
  // SPNG_FMT_PNG takes the pixels in the layout declared in the header, here 8-bit RGBA.
  // Finalizing writes the end of the file.
  if (spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (!buffer || error != 0) {
    std::free(buffer);
    return std::nullopt;
  }
  // The encoder has handed the buffer over to the caller. Owning it here frees it even if building
  // the string throws.
  std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
  try {
    return std::string(static_cast<const char*>(buffer), length);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tessavo
