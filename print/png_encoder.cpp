#include "print/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace tessavo {
namespace {

// Rows are filtered with "up" (the cheap filter that gives nearly the best
// size for page images) and compressed at zlib level 1 in bands of rows at
// once; each band is a run of raw deflate blocks ending on a byte boundary
// (sync flush), so the bands joined form one zlib stream.
constexpr int kPngCompressionLevel = 1;
constexpr uint32_t kMinRowsPerBand = 256;
constexpr size_t kMaxIdatBytes = 8 * 1024 * 1024;
constexpr unsigned char kZlibHeader[] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
constexpr uint8_t kFilterUp = 2;

// One band of the compressed image data.
struct Band {
  std::string data;      // raw deflate output
  uLong adler = 1;       // Adler-32 of the filtered bytes
  size_t rawLength = 0;  // number of filtered bytes
  bool ok = false;
};

struct DeflateStream {
  z_stream stream{};
  bool open = false;
  ~DeflateStream() {
    if (open) deflateEnd(&stream);
  }
};

bool compressBand(const uint8_t* pixels, size_t stride, uint32_t first, uint32_t last, bool final, Band& band) {
  assert(pixels != nullptr && stride > 0 && first < last);
  std::vector<uint8_t> filtered((stride + 1) * (last - first));
  for (uint32_t y = first; y < last; ++y) {
    uint8_t* out = &filtered[(y - first) * (stride + 1)];
    const uint8_t* row = pixels + y * stride;
    out[0] = kFilterUp;
    if (y == 0) {
      std::memcpy(out + 1, row, stride);  // the row above the first counts as zeros
    } else {
      const uint8_t* above = row - stride;
      for (size_t i = 0; i < stride; ++i) out[1 + i] = static_cast<uint8_t>(row[i] - above[i]);
    }
  }
  band.rawLength = filtered.size();
  band.adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size()));
  DeflateStream z;
  if (deflateInit2(&z.stream, kPngCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  z.open = true;
  band.data.resize(deflateBound(&z.stream, filtered.size()) + 16);
  z.stream.next_in = filtered.data();
  z.stream.avail_in = static_cast<uInt>(filtered.size());
  z.stream.next_out = reinterpret_cast<Bytef*>(band.data.data());
  z.stream.avail_out = static_cast<uInt>(band.data.size());
  const int result = deflate(&z.stream, final ? Z_FINISH : Z_SYNC_FLUSH);
  if (final ? result != Z_STREAM_END : (result != Z_OK || z.stream.avail_in != 0 || z.stream.avail_out == 0)) {
    return false;
  }
  band.data.resize(band.data.size() - z.stream.avail_out);
  return true;
}

void appendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void appendChunk(std::string& png, const char* type, std::string_view data) {
  assert(std::strlen(type) == 4 && data.size() <= 0x7fffffff);
  appendBigEndian(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.append(type, 4);
  png.append(data);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.data() + start),
                          static_cast<uInt>(png.size() - start));
  appendBigEndian(png, static_cast<uint32_t>(crc));
}

}  // namespace

std::optional<std::string> encodePng(const RgbaImage& image, WorkerPool& workers) {
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return std::nullopt;
  }
  try {
    const size_t stride = static_cast<size_t>(image.width) * 4;
    const uint32_t rowsPerBand =
        std::max<uint32_t>(kMinRowsPerBand, (image.height + kPngEncoderBands - 1) / kPngEncoderBands);
    const uint32_t bandCount = (image.height + rowsPerBand - 1) / rowsPerBand;
    std::vector<Band> bands(bandCount);
    workers.forEach(bandCount, [&](size_t index) {
      const uint32_t first = static_cast<uint32_t>(index) * rowsPerBand;
      const uint32_t last = std::min(image.height, first + rowsPerBand);
      try {  // nothing may leave a worker's part
        bands[index].ok = compressBand(image.pixels.data(), stride, first, last, index + 1 == bandCount, bands[index]);
      } catch (const std::bad_alloc&) {
        bands[index].ok = false;
      }
    });

    std::string idat = {static_cast<char>(kZlibHeader[0]), static_cast<char>(kZlibHeader[1])};
    uLong adler = adler32(0L, Z_NULL, 0);
    for (const Band& band : bands) {
      if (!band.ok) return std::nullopt;
      idat.append(band.data);
      adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawLength));
    }
    appendBigEndian(idat, static_cast<uint32_t>(adler));

    std::string png(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
    std::string ihdr;
    appendBigEndian(ihdr, image.width);
    appendBigEndian(ihdr, image.height);
    ihdr += std::string{8, 6, 0, 0, 0};  // 8 bits, truecolour with alpha, deflate, adaptive filters, no interlace
    appendChunk(png, "IHDR", ihdr);
    if (image.dpiX != kDefaultImageDpi || image.dpiY != kDefaultImageDpi) {
      std::string phys;
      appendBigEndian(phys, static_cast<uint32_t>(std::lround(image.dpiX / kMetresPerInch)));
      appendBigEndian(phys, static_cast<uint32_t>(std::lround(image.dpiY / kMetresPerInch)));
      phys += '\x01';  // pixels per metre
      appendChunk(png, "pHYs", phys);
    }
    for (size_t offset = 0; offset < idat.size(); offset += kMaxIdatBytes) {
      appendChunk(png, "IDAT", std::string_view(idat).substr(offset, kMaxIdatBytes));
    }
    appendChunk(png, "IEND", {});
    return png;
  } catch (const std::exception&) {  // bad_alloc
    return std::nullopt;
  }
}

}  // namespace tessavo
