#include "print/page_layout.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/worker_pool.h"
#include "print/page_image.h"
#include "print/png_encoder.h"
#include "tests/platform/no_thread_starts.h"
#include "tests/print/test_images.h"

namespace tessavo {
namespace {

using testing::patternImage;
using testing::pixelAt;
using testing::pngOf;

struct JobStartCase {
  const char* name;
  const char* body;
  // nullopt means the body does not name the field, which differs from a field that is named
  // without a number and reads as 0.
  std::optional<int64_t> width, height, copies;
};

void PrintTo(const JobStartCase& c, std::ostream* os) { *os << c.name; }

class JobStartBody : public ::testing::TestWithParam<JobStartCase> {};

TEST_P(JobStartBody, SetsTheFieldsItNames) {
  const JobStartCase& c = GetParam();
  const JobStartFields fields = parseJobStart(c.body);
  EXPECT_EQ(fields.width, c.width);
  EXPECT_EQ(fields.height, c.height);
  EXPECT_EQ(fields.printCopies, c.copies);
}

// The value is read at the key's length plus one, wherever in the item the key was found. For
// "xwidth=100" that is offset 6, which leaves "=100" and so gives 0. An item shorter than its
// offset, such as "width", must give 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobStartBody,
    ::testing::Values(JobStartCase{"AllThree", "width=100&height=148&printCopies=2", 100, 148, 2},
                      JobStartCase{"AnyOrderAndUnknownItems", "printCopies=3&x=1&height=297&width=210", 210, 297, 3},
                      JobStartCase{"NoCopiesLeavesCopiesAlone", "width=100&height=148", 100, 148, std::nullopt},
                      JobStartCase{"LeadingSpaceAndSign", "width= +12&height=-5", 12, -5, std::nullopt},
                      JobStartCase{"TrailingTextAfterNumber", "width=100mm&height=148.5", 100, 148, std::nullopt},
                      JobStartCase{"NoNumberGivesZero", "width=abc&printCopies=", 0, std::nullopt, 0},
                      JobStartCase{"KeyWithoutValueGivesZero", "width&height", 0, 0, std::nullopt},
                      JobStartCase{"ValueReadAtFixedOffset", "xwidth=100", 0, std::nullopt, std::nullopt},
                      // "heightwidth=7" contains both keys; each is read at its own offset and finds no number.
                      JobStartCase{"ItemMatchingTwoKeys", "heightwidth=7", 0, 0, std::nullopt},
                      JobStartCase{"HugeNumberSaturates", "width=99999999999999999999999", INT64_MAX, std::nullopt,
                                   std::nullopt},
                      JobStartCase{"EmptyBody", "", std::nullopt, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<JobStartCase>& info) { return std::string(info.param.name); });

// The order matters: the cases below expect positions in this list, 0 for the postcard size and 2
// for A4. Sizes and margins are in points.
std::vector<Paper> offeredPapers() {
  auto paper = [](const char* media, double w, double h) {
    Paper p;
    p.media = media;
    p.width = w;
    p.height = h;
    p.left = p.right = p.top = p.bottom = 11.991;
    return p;
  };
  return {paper("jpn_hagaki_100x148mm", 283.46, 419.53), paper("iso_a5_148x210mm", 419.53, 595.28),
          paper("iso_a4_210x297mm", 595.28, 841.89), paper("na_letter_8.5x11in", 612, 792)};
}

struct PaperCase {
  const char* name;
  double width, height;  // points
  std::optional<size_t> index;
};

void PrintTo(const PaperCase& c, std::ostream* os) { *os << c.name; }

class PaperChoice : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperChoice, TakesTheFirstPaperWithinTwoPoints) {
  EXPECT_EQ(matchPaper(offeredPapers(), GetParam().width, GetParam().height), GetParam().index);
}

// Both sides must be less than two points off: 1.99 too wide and 1.99 too short together still
// match, while 2.0 on one side is enough to miss. One millimetre is about 2.83 points, so a height
// of 298 mm misses A4.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaperChoice,
    ::testing::Values(PaperCase{"A4FromMillimetres", 210 * kPointsPerMillimetre, 297 * kPointsPerMillimetre, 2},
                      PaperCase{"HagakiFromMillimetres", 100 * kPointsPerMillimetre, 148 * kPointsPerMillimetre, 0},
                      PaperCase{"JustUnderTwoPointsOff", 595.28 + 1.99, 841.89 - 1.99, 2},
                      PaperCase{"TwoPointsOffInWidth", 595.28 + 2.0, 841.89, std::nullopt},
                      PaperCase{"TwoPointsOffInHeight", 595.28, 841.89 - 2.0, std::nullopt},
                      PaperCase{"OneMillimetreOff", 210 * kPointsPerMillimetre, 298 * kPointsPerMillimetre,
                                std::nullopt},
                      PaperCase{"OnItsSideDoesNotMatch", 841.89, 595.28, std::nullopt}),
    [](const ::testing::TestParamInfo<PaperCase>& info) { return std::string(info.param.name); });

TEST(PaperChoice, EmptyListMatchesNothing) { EXPECT_EQ(matchPaper({}, 595.28, 841.89), std::nullopt); }

TEST(PaperRectangle, LeftEdgeIsMinusTheLeftMargin) {
  Paper a4 = offeredPapers()[2];
  // Made different from the top margin of 11.991, so that mixing up the two would show.
  a4.left = 12;
  const PaperRect rect = unadjustedPaperRect(pageFormatWithPaper(a4));
  EXPECT_DOUBLE_EQ(rect.left, -12);
  EXPECT_DOUBLE_EQ(rect.top, -11.991);
  // The origin is the corner inside the margins, so the right edge is the paper width less the
  // left margin: 595.28 - 12 = 583.28.
  EXPECT_DOUBLE_EQ(rect.right, 595.28 - 12);
  // A format without a paper has no margin to subtract.
  EXPECT_DOUBLE_EQ(unadjustedPaperRect(PageFormat{}).left, 0);
}

// Page trimming and encoding with a pool of the size the print service keeps.
class PageTrim : public ::testing::Test {
 protected:
  WorkerPool workers_{"test-png", kPngEncoderThreads};
};
using PageImage = PageTrim;

TEST_F(PageTrim, TwelvePointMarginCutsTwentyFourFromEachSide) {
  const RgbaImage page = patternImage(1000, 1400);
  auto trimmed = trimPage(pngOf(page), 12.0f, workers_);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->widthPixels, 952u);
  EXPECT_EQ(trimmed->heightPixels, 1352u);
  auto decoded = decodeImage(trimmed->png);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 952u);
  ASSERT_EQ(decoded->height, 1352u);
  // The middle of the page: its pixel (24, 24) is the first one kept.
  EXPECT_EQ(pixelAt(*decoded, 0, 0), pixelAt(page, 24, 24));
  EXPECT_EQ(pixelAt(*decoded, 951, 1351), pixelAt(page, 975, 1375));
  EXPECT_EQ(pixelAt(*decoded, 500, 700), pixelAt(page, 524, 724));
}

TEST_F(PageTrim, BandFollowsTheImageResolution) {
  // At 300 dpi a band of 2 × 11.991 pt is 99.9 px, so 100 px go from each side.
  const RgbaImage page = patternImage(1240, 1754, 300.0);
  auto trimmed = trimPage(pngOf(page), 11.991f, workers_);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->widthPixels, 1040u);
  EXPECT_EQ(trimmed->heightPixels, 1554u);
  auto decoded = decodeImage(trimmed->png);
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(decoded->dpiX, 300.0, 0.01);
  EXPECT_EQ(pixelAt(*decoded, 0, 0), pixelAt(page, 100, 100));
}

TEST_F(PageTrim, ZeroMarginKeepsTheWholePage) {
  const RgbaImage page = patternImage(300, 200);
  auto trimmed = trimPage(pngOf(page), 0.0f, workers_);
  ASSERT_TRUE(trimmed);
  auto decoded = decodeImage(trimmed->png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, page.pixels);
}

TEST_F(PageTrim, PageSmallerThanTheBandsGivesNothing) {
  EXPECT_FALSE(trimPage(pngOf(patternImage(48, 100)), 12.0f, workers_));
  EXPECT_TRUE(trimPage(pngOf(patternImage(49, 100)), 12.0f, workers_));
}

TEST_F(PageTrim, JpegPagesAreTrimmedToo) {
  const RgbaImage page = patternImage(400, 300);
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(handle, page.pixels.data(), 400, 0, 300, TJPF_RGBA, &jpeg, &size, TJSAMP_444, 95, 0), 0);
  const std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  auto trimmed = trimPage(bytes, 10.0f, workers_);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->widthPixels, 360u);
  EXPECT_EQ(trimmed->heightPixels, 260u);
}

TEST_F(PageImage, EncodingInManyBandsRoundTripsEveryPixel) {
  // Tall enough for several bands of rows compressed apart.
  const RgbaImage page = patternImage(700, 2100, 300.0);
  auto png = encodePng(page, workers_);
  ASSERT_TRUE(png);
  auto decoded = decodeImage(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 700u);
  EXPECT_EQ(decoded->height, 2100u);
  EXPECT_NEAR(decoded->dpiY, 300.0, 0.01);
  EXPECT_EQ(decoded->pixels, page.pixels);
  // The bands are the same whoever compresses them.
  EXPECT_EQ(*png, pngOf(page));
}

TEST_F(PageImage, EncodingWhenNoThreadCanStartStillGivesEveryPixel) {
  const RgbaImage page = patternImage(64, 2100);  // several bands of rows
  std::optional<std::string> png;
  {
    testing::NoThreadStarts noThreads;  // none of the pool's starts at its first use
    png = encodePng(page, workers_);
  }
  ASSERT_TRUE(png);
  auto decoded = decodeImage(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, page.pixels);
}

TEST_F(PageTrim, DamageAnywhereInThePageIsFoundWhileCutting) {
  const std::string png = pngOf(patternImage(400, 1200));
  std::string late = png;
  late[png.size() - 40] ^= 0x5a;  // in the last rows, inside the trimmed band
  std::string early = png;
  early[80] ^= 0x5a;
  EXPECT_TRUE(trimPage(png, 12.0f, workers_));
  EXPECT_FALSE(trimPage(late, 12.0f, workers_));
  EXPECT_FALSE(trimPage(early, 12.0f, workers_));
  EXPECT_FALSE(trimPage(png.substr(0, png.size() - 30), 12.0f, workers_));
}

// An interlaced PNG of `image`, written with libpng (our encoder never interlaces).
std::string interlacedPng(const RgbaImage& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng takes a plain function pointer, so the lambda captures nothing and reaches `out`
  // through the I/O pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Adam7 goes over the image in seven passes, so png_write_image needs pointers to all the rows
  // at once. They point into image.pixels, at 4 bytes a pixel, and nothing is copied.
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(&image.pixels[y * image.width * 4]);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST_F(PageTrim, InterlacedPagesAreTrimmedToo) {
  const RgbaImage page = patternImage(300, 200);
  auto trimmed = trimPage(interlacedPng(page), 12.0f, workers_);
  ASSERT_TRUE(trimmed);
  auto decoded = decodeImage(trimmed->png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 252u);
  EXPECT_EQ(decoded->height, 152u);
  EXPECT_EQ(pixelAt(*decoded, 0, 0), pixelAt(page, 24, 24));
  EXPECT_EQ(pixelAt(*decoded, 251, 151), pixelAt(page, 275, 175));
}

TEST_F(PageImage, DamagedOrForeignBytesDoNotDecode) {
  const std::string png = pngOf(patternImage(64, 64));
  EXPECT_TRUE(decodeImage(png));
  EXPECT_FALSE(decodeImage(png.substr(0, png.size() / 2)));
  std::string flipped = png;
  flipped[png.size() / 2] ^= 0x55;
  EXPECT_FALSE(decodeImage(flipped));
  EXPECT_FALSE(decodeImage("GIF89a......"));
  EXPECT_FALSE(decodeImage(""));
  EXPECT_FALSE(decodeImage(std::string("\xff\xd8\xff\xe0 not really a jpeg")));
}

}  // namespace
}  // namespace tessavo
