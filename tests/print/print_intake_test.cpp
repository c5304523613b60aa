#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http/dispatcher.h"
#include "platform/main_loop.h"
#include "print/page_image.h"
#include "print/print_limits.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/test_images.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

using testing::addPageBody;
using testing::patternImage;
using testing::pngOf;

// The print intake as the connection drives it, without a printer.
class PrintIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_.setPrintRoutes(&service_);
    log_.emplace();
  }
  void TearDown() override { log_.reset(); }
  int64_t post(const std::string& path, const std::string& body) { return dispatcher_.recvBodyData(body, path); }
  int countLog(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : log_->lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  testing::TempHome home_;
  PrintService service_{home_.settings(), home_.mainLoop()};
  Dispatcher dispatcher_{home_.mainLoop()};
  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
};

TEST_F(PrintIntake, JobStartSetsSizeAndCopiesAndEmptiesThePages) {
  const std::string page = addPageBody(patternImage(40, 40));
  // The page goes in with no job start before it, so that the init below has something to empty.
  ASSERT_EQ(post("/print/add", page), result_code::kPrintAdd);
  EXPECT_EQ(service_.jobForTest().pages.size(), 1u);
  ASSERT_EQ(post("/print/init", "width=100&height=148&printCopies=2"), result_code::kPrintInit);
  EXPECT_EQ(replyBody(result_code::kPrintInit, dispatcher_.getResponseString()), "0");
  auto job = service_.jobForTest();
  EXPECT_EQ(job.width, 100);
  EXPECT_EQ(job.height, 148);
  EXPECT_EQ(job.printNumber, 2);
  EXPECT_TRUE(job.pages.empty());
  EXPECT_EQ(job.printIndex, 0u);
}

// The second init carries no printCopies: the width changes from 100 to 210 while the 3 copies of
// the first init stay.
TEST_F(PrintIntake, JobStartWithoutCopiesKeepsTheCopyCount) {
  post("/print/init", "width=100&height=148&printCopies=3");
  post("/print/init", "width=210&height=297");
  auto job = service_.jobForTest();
  EXPECT_EQ(job.width, 210);
  EXPECT_EQ(job.printNumber, 3);
}

TEST_F(PrintIntake, PagesKeepTheirBytesAndOrder) {
  post("/print/init", "width=100&height=148&printCopies=1");
  const std::string first = pngOf(patternImage(30, 20));
  const std::string second = pngOf(patternImage(20, 30));
  post("/print/add", "img=data:image/png;base64," + testing::base64(first));
  // The percent form of a data URL, with "+" in the base64 data left alone.
  std::string encoded;
  for (unsigned char c : second) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += hex;
  }
  post("/print/add", "img=data:image/png," + encoded);
  auto pages = service_.jobForTest().pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(*pages[0], first);
  EXPECT_EQ(*pages[1], second);
}

struct BadPageCase {
  const char* name;
  std::string body;
  const char* logPrefix;
};

// GoogleTest finds this overload by the argument's type; without it, it would print a parameter as
// raw bytes.
void PrintTo(const BadPageCase& c, std::ostream* os) { *os << c.name; }

// PrintIntake already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UndecodablePage : public PrintIntake, public ::testing::WithParamInterface<BadPageCase> {};

TEST_P(UndecodablePage, IsNotAddedAndIsLogged) {
  post("/print/init", "width=100&height=148&printCopies=1");
  post("/print/add", GetParam().body);
  EXPECT_TRUE(service_.jobForTest().pages.empty());
  EXPECT_EQ(countLog(GetParam().logPrefix), 1) << ::testing::PrintToString(log_->lines());
  // The service goes on: a good page after it is added.
  post("/print/add", addPageBody(patternImage(10, 10)));
  EXPECT_EQ(service_.jobForTest().pages.size(), 1u);
}

const std::string kPng = pngOf(patternImage(64, 48));

// The first two cases fail at the data URL itself: one has another scheme, the other a "*", which
// is not in the base64 alphabet. The others give bytes that are no complete image, and the log
// names their count: "hello" is 5 bytes, empty data is 0. The truncated PNG's prefix stops before
// the count, which depends on the encoder.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodablePage,
    ::testing::Values(
        BadPageCase{"NotADataUrl", "img=https://example.invalid/page.png", "Page not added: its data URL"},
        BadPageCase{"BrokenBase64", "img=data:image/png;base64,iVBOR*w0KGgo", "Page not added: its data URL"},
        BadPageCase{"TextInsteadOfImage", "img=data:text/plain,hello", "Page not added: its 5 bytes"},
        BadPageCase{"TruncatedPng", "img=data:image/png;base64," + testing::base64(kPng.substr(0, kPng.size() - 20)),
                    "Page not added: its"},
        BadPageCase{"EmptyData", "img=data:image/png;base64,", "Page not added: its 0 bytes"}),
    [](const ::testing::TestParamInfo<BadPageCase>& info) { return std::string(info.param.name); });

// An image of random pixels: its PNG is about as large as its pixels.
RgbaImage noiseImage(uint32_t width, uint32_t height) {
  // The pattern only supplies a buffer of the right size; each of its bytes is overwritten below.
  RgbaImage image = patternImage(width, height);
  // A fixed start value gives the same picture, and so the same PNG size, in each run. The top
  // byte of the state is used because the low bits of such a generator repeat after short periods.
  uint32_t state = 12345;
  for (auto& byte : image.pixels) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

std::string pngBody(const std::string& png) { return "img=data:image/png;base64," + testing::base64(png); }

// Pages over a limit: each over-limit page is refused with a log line, the
// pages before it stay, and the next job takes a normal page.
struct OverLimitCase {
  const char* name;
  const char* setting;  // setting given for the case, or null
  const char* value;
  std::vector<std::string> pages;  // "/print/add" bodies
  // Pages left in the job after all of the case's bodies have been posted.
  size_t kept;
  const char* logPrefix;
};

void PrintTo(const OverLimitCase& c, std::ostream* os) { *os << c.name; }

class PageOverALimit : public PrintIntake, public ::testing::WithParamInterface<OverLimitCase> {};

TEST_P(PageOverALimit, IsRefusedAndLoggedAndTheNextJobGoesOn) {
  const OverLimitCase& c = GetParam();
  if (c.setting) {
    ASSERT_TRUE(home_.settings().set(c.setting, c.value).ok());
  }
  post("/print/init", "width=100&height=148&printCopies=1");
  for (const auto& page : c.pages) EXPECT_EQ(post("/print/add", page), result_code::kPrintAdd);
  EXPECT_EQ(service_.jobForTest().pages.size(), c.kept);
  EXPECT_EQ(countLog(c.logPrefix), 1) << ::testing::PrintToString(log_->lines());
  post("/print/init", "width=100&height=148&printCopies=1");
  post("/print/add", addPageBody(patternImage(10, 10)));
  EXPECT_EQ(service_.jobForTest().pages.size(), 1u);
}

const std::string kNoisePng = pngOf(noiseImage(300, 300));  // about 360 KB

INSTANTIATE_TEST_SUITE_P(
    Cases, PageOverALimit,
    ::testing::Values(OverLimitCase{"WiderThanAnyPage",
                                    nullptr,
                                    nullptr,
                                    {pngBody(testing::pngDeclaring(20001, 10))},
                                    0,
                                    "Page not added: it declares 20001 x 10 pixels"},
                      OverLimitCase{"MorePixelsThanAPageMayHave",
                                    nullptr,
                                    nullptr,
                                    {pngBody(testing::pngDeclaring(11586, 11586))},
                                    0,
                                    "Page not added: it declares 11586 x 11586 pixels"},
                      OverLimitCase{"JpegDeclaringAGiantSize",
                                    nullptr,
                                    nullptr,
                                    {"img=data:image/jpeg;base64," +
                                     testing::base64(testing::jpegDeclaring(testing::jpegOf(patternImage(16, 16)),
                                                                            60000, 60000))},
                                    0,
                                    "Page not added: it declares 60000 x 60000 pixels"},
                      OverLimitCase{"OnePageMoreThanTheJobMayHold", kSettingMaxJobPages, "3",
                                    std::vector<std::string>(4, addPageBody(patternImage(10, 10))), 3,
                                    "Page not added: the print job already holds 3 pages"},
                      OverLimitCase{"PagesBeyondTheBytesOfAJob", kSettingMaxJobMib, "1",
                                    std::vector<std::string>(3, pngBody(kNoisePng)), 2, "Page not added: its 36"}),
    [](const ::testing::TestParamInfo<OverLimitCase>& info) { return std::string(info.param.name); });

TEST_F(PrintIntake, BytesAfterTheImagesEndAreNotKept) {
  const std::string png = pngOf(patternImage(1, 1));
  const std::string jpeg = testing::jpegOf(patternImage(8, 8));
  const std::string junk(1 << 20, '\xff');
  post("/print/init", "width=100&height=148&printCopies=1");
  for (int i = 0; i < 50; ++i) {
    post("/print/add", pngBody(png + junk));
    post("/print/add", "img=data:image/jpeg;base64," + testing::base64(jpeg + junk));
  }
  const auto pages = service_.jobForTest().pages;
  ASSERT_EQ(pages.size(), 100u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(*pages[i], i % 2 == 0 ? png : jpeg);
    EXPECT_LT(pages[i]->capacity(), 4096u) << "page " << i << " keeps the buffer it was decoded into";
  }
  EXPECT_EQ(countLog("Page added without the 1048576 bytes after the end of its image"), 100);
}

TEST_F(PrintIntake, PageIsCheckedByItsHeaderAndDecodedOnlyWhenPrinted) {
  // A3 at 600 dpi whose image data is nothing: the intake reads the header
  // alone, so the page is taken; the print run is where it would fail.
  post("/print/init", "width=297&height=420&printCopies=1");
  // 297 mm / 25.4 x 600 rounds to 7016 pixels and 420 mm to 9921.
  post("/print/add", pngBody(testing::pngDeclaring(7016, 9921)));
  EXPECT_EQ(service_.jobForTest().pages.size(), 1u);
}

TEST_F(PrintIntake, AddWithoutImageKeyAddsNothing) {
  // The key has to be "img". With "image" the request is not taken as a page at all, hence kNone
  // and not kPrintAdd.
  EXPECT_EQ(post("/print/add", "image=data:image/png;base64,AAAA"), result_code::kNone);
  EXPECT_TRUE(service_.jobForTest().pages.empty());
}

TEST_F(PrintIntake, NoPrinterReachableLogsForEveryPage) {
  EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "confirm").ok());
  EXPECT_TRUE(home_.settings().set(kSettingPrinter, "ipp://127.0.0.1:1/ipp/print").ok());  // nothing listens on port 1
  post("/print/init", "width=100&height=148&printCopies=1");
  post("/print/add", addPageBody(patternImage(50, 50)));
  post("/print/add", addPageBody(patternImage(50, 50)));
  ASSERT_EQ(post("/print/end", "x"), result_code::kPrintEnd);
  dispatcher_.scheduleAfterReply(result_code::kPrintEnd);
  // A new job arriving before the run starts does not change the run.
  post("/print/init", "width=100&height=148&printCopies=1");
  home_.mainLoop().runPending();
  EXPECT_EQ(countLog("Got an error from PMSessionGetCurrentPrinter ("), 2) << ::testing::PrintToString(log_->lines());
  EXPECT_EQ(countLog("err1="), 1);
  EXPECT_EQ(service_.jobForTest().printIndex, 0u);  // the new job is untouched
}

TEST_F(PrintIntake, EachJobPrintsAllItsPagesWhateverTheJobBeforeIt) {
  EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "confirm").ok());
  EXPECT_TRUE(
      home_.settings().set(kSettingPrinter, "ipp://127.0.0.1:1/ipp/print").ok());  // each page printed is logged
  const std::string page = addPageBody(patternImage(20, 20));
  // Pages of consecutive jobs: more, fewer, as many as the one before.
  for (int pages : {2, 3, 1, 1}) {
    post("/print/init", "width=100&height=148&printCopies=1");
    for (int i = 0; i < pages; ++i) post("/print/add", page);
    const int before = countLog("Got an error from PMSessionGetCurrentPrinter (");
    ASSERT_EQ(post("/print/end", "x"), result_code::kPrintEnd);
    dispatcher_.scheduleAfterReply(result_code::kPrintEnd);
    home_.mainLoop().runPending();
    EXPECT_EQ(countLog("Got an error from PMSessionGetCurrentPrinter (") - before, pages) << "job of " << pages;
    EXPECT_EQ(service_.jobForTest().printIndex, static_cast<size_t>(pages));
  }
}

TEST_F(PrintIntake, CancelledPanelPrintsNothingAndKeepsThePages) {
  EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "cancel").ok());
  EXPECT_TRUE(home_.settings().set(kSettingPrinter, "ipp://127.0.0.1:1/ipp/print").ok());
  post("/print/init", "width=100&height=148&printCopies=1");
  post("/print/add", addPageBody(patternImage(50, 50)));
  post("/print/end", "x");
  dispatcher_.scheduleAfterReply(result_code::kPrintEnd);
  home_.mainLoop().runPending();
  EXPECT_EQ(countLog("Got an error from PMSessionGetCurrentPrinter"), 0);
  EXPECT_EQ(countLog("status="), 0);
  auto job = service_.jobForTest();
  EXPECT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.printIndex, 0u);
}

}  // namespace
}  // namespace tessavo
