// Printing against a real IPP printer: ippeveprinter on loopback, started by
// the suite (see ipp_test_printer.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "http/dispatcher.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "print/page_image.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/ipp_test_printer.h"
#include "tests/print/test_images.h"
#include "tests/support/http_test_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_server.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::addPageBody;
using testing::patternImage;

// How long a test waits for the printer to have recorded the jobs it holds.
constexpr auto kJobWait = std::chrono::seconds(20);
// The test printer's margins: 423 hundredths of a millimetre, 11.991 pt, so a
// band of 24 px goes from each side of a 72 dpi page.
constexpr uint32_t kBandPixels = 24;

using Job = testing::RecordedJob;

class IppPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { up_ = printer_.start(); }
  static void TearDownTestSuite() { printer_.stop(); }

  void SetUp() override {
    if (!up_)
      GTEST_SKIP() << "ippeveprinter could not start here (it needs dbus-daemon, avahi-daemon and network "
                      "namespaces): "
                   << printer_.error();
    EXPECT_TRUE(home_.settings().set(kSettingPrinter, printer_.uri()).ok());
    EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "confirm").ok());
    jobsBefore_ = allPrintedJobs().size();
    dispatcher_.setPrintRoutes(&service_);
    log_.emplace();
  }
  void TearDown() override { log_.reset(); }

  // Every job the printer holds, once the print runs so far have returned on
  // the main loop (endAndRun, or runPending after a run was posted). Such a
  // run has made all its print calls; each returns only once the printer has
  // answered its job (platform/cups_printer_module.cpp), and the printer
  // answers only once the job's document is spooled (spooledJobIds). So the
  // spool lists every job the runs have sent, no later job can come, and only
  // the records are waited for (or kJobWait runs out).
  static std::vector<Job> allPrintedJobs() {
    const size_t spooled = printer_.spooledJobIds().size();
    const auto end = std::chrono::steady_clock::now() + kJobWait;
    std::vector<Job> all;
    while ((all = printer_.jobs()).size() < spooled && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return all;
  }
  // This test's part of allPrintedJobs(): exactly the jobs its runs have sent.
  std::vector<Job> printedJobs() const { return thisTestsJobs(allPrintedJobs()); }
  // This test's jobs recorded so far, without waiting (for a run that may
  // not have run yet).
  std::vector<Job> recordedJobs() const { return thisTestsJobs(printer_.jobs()); }
  std::vector<Job> thisTestsJobs(const std::vector<Job>& all) const {
    return std::vector<Job>(all.begin() + static_cast<long>(std::min(jobsBefore_, all.size())), all.end());
  }

  void post(const std::string& path, const std::string& body) { dispatcher_.recvBodyData(body, path); }
  // "/print/end" as the connection does it: the reply, then the run on the main loop.
  void endAndRun() {
    ASSERT_EQ(dispatcher_.recvBodyData("end", "/print/end"), result_code::kPrintEnd);
    dispatcher_.scheduleAfterReply(result_code::kPrintEnd);
    home_.mainLoop().runPending();
  }
  int countLog(const std::string& line) const {
    int n = 0;
    for (const auto& l : log_->lines()) n += l == line;
    return n;
  }
  static std::string media(const Job& job) {
    auto m = job.find("IPP_MEDIA");
    auto c = job.find("IPP_MEDIA_COL");
    return (m != job.end() ? m->second : "") + (c != job.end() ? c->second : "");
  }
  static std::pair<uint32_t, uint32_t> spooledSize(const Job& job) {
    auto image = decodeImage(readWholeFile(job.at("file")).value_or(""));
    return image ? std::pair{image->width, image->height} : std::pair{0u, 0u};
  }

  static inline testing::IppTestPrinter printer_;
  static inline bool up_ = false;

  testing::TempHome home_;
  PrintService service_{home_.settings(), home_.mainLoop()};
  Dispatcher dispatcher_{home_.mainLoop()};
  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
  size_t jobsBefore_ = 0;
};

TEST_F(IppPrinting, ThreePagesWithTwoCopiesGiveThreeTrimmedPngJobs) {
  post("/print/init", "width=210&height=297&printCopies=2");
  const uint32_t widths[] = {600, 500, 400};
  for (uint32_t w : widths) post("/print/add", addPageBody(patternImage(w, 800)));
  endAndRun();
  const auto printed = printedJobs();
  ASSERT_EQ(printed.size(), 3u) << ::testing::PrintToString(log_->lines());
  for (size_t i = 0; i < printed.size(); ++i) {
    const Job& job = printed[i];
    EXPECT_EQ(job.at("IPP_COPIES"), "2");
    EXPECT_EQ(job.at("IPP_JOB_NAME"), "Tessavo");
    EXPECT_EQ(job.at("CONTENT_TYPE"), "image/png");
    EXPECT_EQ(job.at("IPP_FIT_TO_PAGE"), "true");
    EXPECT_NE(media(job).find("iso_a4_210x297mm"), std::string::npos) << media(job);
    EXPECT_EQ(spooledSize(job), (std::pair{widths[i] - 2 * kBandPixels, 800 - 2 * kBandPixels}));
  }
  EXPECT_EQ(countLog("err1=0"), 1);
  EXPECT_EQ(countLog("status=0"), 3);
  EXPECT_EQ(countLog("err=0"), 3);
  EXPECT_EQ(service_.jobForTest().printIndex, 3u);
}

// Which paper a job gets, after an optional earlier run of another size
// (cancelled: its print info and paper stay; completed: its print info is
// dropped). The printer's default paper is A4.
enum class EarlierRun { kNone, kCancelled, kCompleted };

struct PaperRunCase {
  const char* name;
  EarlierRun earlier;
  const char* earlierSize;  // "/print/init" body of the earlier run
  const char* size;         // "/print/init" body of the job
  const char* media;        // media keyword the job must carry
};

void PrintTo(const PaperRunCase& c, std::ostream* os) { *os << c.name; }

class IppPaperChoice : public IppPrinting, public ::testing::WithParamInterface<PaperRunCase> {};

TEST_P(IppPaperChoice, JobCarriesTheChosenPaper) {
  const PaperRunCase& c = GetParam();
  if (c.earlier != EarlierRun::kNone) {
    EXPECT_TRUE(
        home_.settings().set(kSettingPrintPanel, c.earlier == EarlierRun::kCancelled ? "cancel" : "confirm").ok());
    post("/print/init", std::string(c.earlierSize) + "&printCopies=1");
    post("/print/add", addPageBody(patternImage(300, 420)));
    endAndRun();
    EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "confirm").ok());
  }
  const size_t earlierJobs = c.earlier == EarlierRun::kCompleted ? 1 : 0;
  post("/print/init", std::string(c.size) + "&printCopies=1");
  post("/print/add", addPageBody(patternImage(200, 300)));
  endAndRun();
  const auto printed = printedJobs();
  ASSERT_EQ(printed.size(), earlierJobs + 1) << ::testing::PrintToString(log_->lines());
  EXPECT_NE(media(printed.back()).find(c.media), std::string::npos) << media(printed.back());
  EXPECT_EQ(spooledSize(printed.back()), (std::pair{200 - 2 * kBandPixels, 300 - 2 * kBandPixels}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IppPaperChoice,
    ::testing::Values(PaperRunCase{"HagakiSizeSelectsHagaki", EarlierRun::kNone, "", "width=100&height=148",
                                   "jpn_hagaki_100x148mm"},
                      // A5 from the cancelled run is in the page format, so A4 must be chosen, not kept.
                      PaperRunCase{"A4SizeSelectsA4", EarlierRun::kCancelled, "width=148&height=210",
                                   "width=210&height=297", "iso_a4_210x297mm"},
                      // 148 × 211 mm is 2.83 points taller than A5 and matches nothing.
                      PaperRunCase{"SizeOffByTwoPointsOrMoreKeepsThePreviousPaper", EarlierRun::kCancelled,
                                   "width=148&height=210", "width=148&height=211", "iso_a5_148x210mm"},
                      PaperRunCase{"UnmatchedSizeOnAFreshRunUsesThePrintersDefaultPaper", EarlierRun::kNone, "",
                                   "width=55&height=91", "iso_a4_210x297mm"},
                      PaperRunCase{"CompletedRunLeavesTheNextRunTheDefaultPaper", EarlierRun::kCompleted,
                                   "width=148&height=210", "width=55&height=91", "iso_a4_210x297mm"}),
    [](const ::testing::TestParamInfo<PaperRunCase>& info) { return std::string(info.param.name); });

TEST_F(IppPrinting, CancelPrintsNothingAndTheNextEndPrintsTheSamePages) {
  EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "cancel").ok());
  post("/print/init", "width=210&height=297&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 400)));
  post("/print/add", addPageBody(patternImage(310, 400)));
  endAndRun();
  // The run has returned, so any job it sent would be spooled by now (printedJobs).
  EXPECT_TRUE(printedJobs().empty());

  EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "confirm").ok());
  endAndRun();
  auto printed = printedJobs();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(spooledSize(printed[0]).first, 300 - 2 * kBandPixels);
  EXPECT_EQ(spooledSize(printed[1]).first, 310 - 2 * kBandPixels);

  // After a completed run nothing is left to print: once the run has
  // returned, the printer holds no further job.
  endAndRun();
  EXPECT_EQ(printedJobs().size(), 2u);
}

TEST_F(IppPrinting, JobStartWithoutCopiesKeepsTheCopyCount) {
  post("/print/init", "width=210&height=297&printCopies=3");
  post("/print/init", "width=210&height=297");
  post("/print/add", addPageBody(patternImage(300, 400)));
  endAndRun();
  const auto printed = printedJobs();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].at("IPP_COPIES"), "3");
}

TEST_F(IppPrinting, PagesAfterTheEndDoNotJoinTheRunningJob) {
  post("/print/init", "width=210&height=297&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 400)));
  ASSERT_EQ(dispatcher_.recvBodyData("end", "/print/end"), result_code::kPrintEnd);
  dispatcher_.scheduleAfterReply(result_code::kPrintEnd);
  // Before the main loop gets to the run, another page comes in.
  post("/print/add", addPageBody(patternImage(320, 400)));
  home_.mainLoop().runPending();
  // The run has returned: the printer holds all it sent (printedJobs), one job.
  auto printed = printedJobs();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(spooledSize(printed[0]).first, 300 - 2 * kBandPixels);
  // The late page is printed by the next "/print/end".
  endAndRun();
  printed = printedJobs();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(spooledSize(printed[1]).first, 320 - 2 * kBandPixels);
}

TEST_F(IppPrinting, SecondJobPrintsEveryOneOfItsPages) {
  // The second job has more pages than the first printed.
  post("/print/init", "width=210&height=297&printCopies=1");
  for (uint32_t w : {300u, 310u}) post("/print/add", addPageBody(patternImage(w, 400)));
  endAndRun();
  ASSERT_EQ(printedJobs().size(), 2u);
  post("/print/init", "width=210&height=297&printCopies=1");
  const uint32_t widths[] = {400, 410, 420};
  for (uint32_t w : widths) post("/print/add", addPageBody(patternImage(w, 400)));
  endAndRun();
  const auto printed = printedJobs();
  ASSERT_EQ(printed.size(), 5u) << ::testing::PrintToString(log_->lines());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(spooledSize(printed[2 + i]).first, widths[i] - 2 * kBandPixels) << i;
  EXPECT_EQ(service_.jobForTest().printIndex, 3u);
}

TEST_F(IppPrinting, OutputToAFileDestinationIsNotPrinted) {
  home_.runOnMainLoop([&] { service_.printInfo().destination = DestinationType::kFile; });
  post("/print/init", "width=210&height=297&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 400)));
  endAndRun();
  EXPECT_EQ(countLog("status=0"), 1);
  EXPECT_EQ(countLog("printDestination=2"), 1);
  // The run has returned, so any job it sent would be spooled by now (printedJobs).
  EXPECT_TRUE(printedJobs().empty());
}

// The whole way: the editor's requests over HTTP to a running server, the
// print run and the save on the main loop after their replies.
TEST_F(IppPrinting, RequestsOverHttpPrintAndSave) {
  const std::string folder = home_.root() + "/saved";
  fs::create_directories(folder);
  EXPECT_TRUE(home_.settings().set(kSettingSavePanel, ("folder:" + folder)).ok());
  testing::RunningServer server(dispatcher_);
  ASSERT_TRUE(server.started()) << server.error();
  testing::HttpTestClient client("127.0.0.1", server.port());
  ASSERT_TRUE(client.connected());

  auto init = client.roundTrip(testing::requestBytes("POST", "/print/init", {}, "width=210&height=297&printCopies=2"));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->body, "0");
  for (uint32_t w : {400u, 420u}) {
    auto add = client.roundTrip(testing::requestBytes("POST", "/print/add", {}, addPageBody(patternImage(w, 500))));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->status, 200);
    EXPECT_EQ(add->body, "");
  }
  auto end = client.roundTrip(testing::requestBytes("POST", "/print/end", {}, "x"));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->body, "");
  const std::string project("\x00\x01 project \xff", 12);
  auto save =
      client.roundTrip(testing::requestBytes("POST", "/savets/save?name=%E5%B9%B4%E8%B3%80%E7%8A%B6.tsv", {}, project));
  ASSERT_TRUE(save);
  EXPECT_EQ(save->body, "");

  // The main loop gets the run and the save once their replies are queued.
  const auto deadline = std::chrono::steady_clock::now() + kJobWait;
  std::vector<Job> printed;
  while (std::chrono::steady_clock::now() < deadline &&
         ((printed = recordedJobs()).size() < 2 || !fs::exists(folder + "/年賀状.tsv"))) {
    home_.mainLoop().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Its jobs are recorded, so the run has returned on this thread: no more can come.
  printed = printedJobs();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0].at("IPP_COPIES"), "2");
  EXPECT_EQ(spooledSize(printed[0]), (std::pair{400 - 2 * kBandPixels, 500 - 2 * kBandPixels}));
  EXPECT_EQ(spooledSize(printed[1]), (std::pair{420 - 2 * kBandPixels, 500 - 2 * kBandPixels}));
  EXPECT_EQ(readWholeFile(folder + "/年賀状.tsv"), project);
}

}  // namespace
}  // namespace tessavo
