// The header check of page images: size and where the image ends, without
// decoding.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "print/page_image.h"
#include "tests/print/test_images.h"

namespace tessavo {
namespace {

using testing::jpegOf;
using testing::patternImage;
using testing::pngDeclaring;
using testing::pngOf;

const std::string kPng = pngOf(patternImage(64, 48));
const std::string kJpeg = jpegOf(patternImage(40, 30));
const std::string kProgressiveJpeg = jpegOf(patternImage(50, 20), true);
// Junk that looks like the end markers and signatures it might be taken for.
constexpr char kMarkers[] =
    "\xff\xd9\x00\x00\x00\x00"
    "IEND\xae"
    "B`\x82\x89PNG\r\n\x1a\n";
const std::string kJunk = std::string(kMarkers, sizeof kMarkers - 1) + std::string(4096, 'x');

struct HeaderCase {
  const char* name;
  std::string bytes;
  uint32_t width;
  uint32_t height;
  size_t length;  // where the image ends
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ReadableHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ReadableHeader, GivesTheSizeAndTheImagesEnd) {
  const HeaderCase& c = GetParam();
  const auto header = readImageHeader(c.bytes);
  // Stops the test here when there is no header, since the lines below dereference it.
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, c.width);
  EXPECT_EQ(header->height, c.height);
  EXPECT_EQ(header->length, c.length);
}

// The expected length is that of the image before junk is appended, so a reader that returns the
// input size, or that takes a marker in the junk for the end, fails. The giant JPEG keeps the
// length of kJpeg because its size fields have a fixed width of 16 bits, in which 60000 still
// fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadableHeader,
    ::testing::Values(HeaderCase{"Png", kPng, 64, 48, kPng.size()},
                      HeaderCase{"PngWithJunkAfterIend", kPng + kJunk, 64, 48, kPng.size()},
                      HeaderCase{"Jpeg", kJpeg, 40, 30, kJpeg.size()},
                      HeaderCase{"JpegWithJunkAfterEoi", kJpeg + kJunk, 40, 30, kJpeg.size()},
                      HeaderCase{"ProgressiveJpegWithJunk", kProgressiveJpeg + kJunk, 50, 20, kProgressiveJpeg.size()},
                      // Read from the header only: the image data is nothing.
                      HeaderCase{"PngDeclaringAGiantSize", pngDeclaring(11585, 11585), 11585, 11585,
                                 pngDeclaring(11585, 11585).size()},
                      HeaderCase{"JpegDeclaringAGiantSize", testing::jpegDeclaring(kJpeg, 60000, 60000), 60000, 60000,
                                 kJpeg.size()}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class UnreadableHeader : public ::testing::TestWithParam<BadCase> {};

TEST_P(UnreadableHeader, GivesNothing) { EXPECT_FALSE(readImageHeader(GetParam().bytes)); }

// Takes the string by value, so the shared constant stays as it was; `at` must lie inside it.
std::string withByte(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

// The last 12 bytes of a PNG are the IEND chunk: length, type and checksum of 4 bytes each, with
// no data. The first 40 bytes hold the signature (8), IHDR (25) and 7 bytes of the next chunk.
// Offset 8 is the high byte of the big-endian IHDR length. Cutting 2 bytes from the JPEG removes
// its end marker.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableHeader,
                         ::testing::Values(BadCase{"Empty", ""}, BadCase{"Text", "hello"},
                                           BadCase{"PngWithoutIend", kPng.substr(0, kPng.size() - 12)},
                                           BadCase{"PngCutInsideAChunk", kPng.substr(0, 40)},
                                           // The IHDR length byte says 2^31: beyond the bytes.
                                           BadCase{"PngChunkLengthBeyondTheBytes", withByte(kPng, 8, '\x80')},
                                           BadCase{"PngDeclaringZeroWidth", pngDeclaring(0, 10)},
                                           BadCase{"JpegWithoutEoi", kJpeg.substr(0, kJpeg.size() - 2)},
                                           BadCase{"JpegCutInItsHeader", kJpeg.substr(0, 30)},
                                           BadCase{"JpegSignatureOnly", std::string("\xff\xd8\xff", 3)}),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
