// Printing against a real IPP printer: ippeveprinter on loopback, started by
// the suite with a D-Bus bus and an avahi-daemon of its own (see
// fixtures/ipp-printer.sh). Every job is recorded by fixtures/record-job.sh.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/ts_print.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/page_image.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/test_images.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::addPageBody;
using testing::patternImage;

// How long a test waits for the printer to have processed its jobs.
constexpr auto kJobWait = std::chrono::seconds(20);
// How long a test watches for jobs that must not come.
constexpr auto kNoJobWait = std::chrono::milliseconds(400);
// The test printer's margins: 423 hundredths of a millimetre, 11.991 pt, so a
// band of 24 px goes from each side of a 72 dpi page.
constexpr uint32_t kBandPixels = 24;

const std::string kScript = std::string(TESSAVO_PRINT_FIXTURES) + "/ipp-printer.sh";

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// One recorded job: "file" and the IPP_* / CONTENT_TYPE variables.
using Job = std::map<std::string, std::string>;

class IppPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tessavo-ipp-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    port_ = freePort();
    const std::string command = kScript + " start " + dir_ + " " + std::to_string(port_) + " 2>" + dir_ + "/start.err";
    up_ = std::system(command.c_str()) == 0;
    if (!up_) startError_ = readWholeFile(dir_ + "/start.err").value_or("");
  }
  static void TearDownTestSuite() {
    std::system((kScript + " stop " + dir_).c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void SetUp() override {
    if (!up_) GTEST_SKIP() << "ippeveprinter could not start here (it needs dbus-daemon, avahi-daemon and network "
                              "namespaces): "
                           << startError_;
    ::setenv("TESSAVO_PRINTER", ("ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print").c_str(), 1);
    ::setenv("TESSAVO_PRINT_PANEL", "confirm", 1);
    jobsBefore_ = jobs().size();
    dispatcher_.setPrintRoutes(&service_);
    setLogSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    setLogSink({});
    ::unsetenv("TESSAVO_PRINTER");
    ::unsetenv("TESSAVO_PRINT_PANEL");
  }

  // The jobs recorded so far, oldest first.
  static std::vector<Job> jobs() {
    std::vector<Job> result;
    std::istringstream in(readWholeFile(dir_ + "/record.log").value_or(""));
    Job job;
    for (std::string line; std::getline(in, line);) {
      if (line == "---") {
        result.push_back(job);
        job.clear();
      } else if (line.rfind("file=", 0) == 0) {
        job["file"] = line.substr(5, line.find(' ') - 5);
      } else if (auto eq = line.find('='); eq != std::string::npos) {
        job[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return result;
  }
  // This test's jobs, once `count` of them have been recorded (or the wait ran out).
  std::vector<Job> waitForJobs(size_t count) {
    const auto end = std::chrono::steady_clock::now() + kJobWait;
    std::vector<Job> all;
    while ((all = jobs()).size() < jobsBefore_ + count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::vector<Job>(all.begin() + static_cast<long>(std::min(jobsBefore_, all.size())), all.end());
  }
  std::vector<Job> jobsAfterAPause() {
    std::this_thread::sleep_for(kNoJobWait);
    return waitForJobs(0);
  }

  void post(const std::string& path, const std::string& body) { dispatcher_.recvBodyData(body, path); }
  // "/print/end" as the connection does it: the reply, then the run on the main loop.
  void endAndRun() {
    ASSERT_EQ(dispatcher_.recvBodyData("end", "/print/end"), result_code::kPrintEnd);
    dispatcher_.scheduleAfterReply(result_code::kPrintEnd);
    MainLoop::shared().runPending();
  }
  int countLog(const std::string& line) const {
    int n = 0;
    for (const auto& l : log_) n += l == line;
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

  static inline std::string dir_;
  static inline int port_ = 0;
  static inline bool up_ = false;
  static inline std::string startError_;

  testing::TempHome home_;
  PrintService service_;
  tsPrint dispatcher_;
  std::vector<std::string> log_;
  size_t jobsBefore_ = 0;
};

TEST_F(IppPrinting, ThreePagesWithTwoCopiesGiveThreeTrimmedPngJobs) {
  post("/print/init", "width=210&height=297&printCopies=2");
  const uint32_t widths[] = {600, 500, 400};
  for (uint32_t w : widths) post("/print/add", addPageBody(patternImage(w, 800)));
  endAndRun();
  const auto printed = waitForJobs(3);
  ASSERT_EQ(printed.size(), 3u) << ::testing::PrintToString(log_);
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

TEST_F(IppPrinting, JobSizeSelectsTheMatchingPaper) {
  post("/print/init", "width=100&height=148&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 420)));
  endAndRun();
  const auto printed = waitForJobs(1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(media(printed[0]).find("jpn_hagaki_100x148mm"), std::string::npos) << media(printed[0]);
}

TEST_F(IppPrinting, SizeOffByTwoPointsOrMoreKeepsThePreviousPaper) {
  // A cancelled run keeps its print info, with A5 chosen for 148 × 210 mm.
  ::setenv("TESSAVO_PRINT_PANEL", "cancel", 1);
  post("/print/init", "width=148&height=210&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 420)));
  endAndRun();
  ::setenv("TESSAVO_PRINT_PANEL", "confirm", 1);
  post("/print/init", "width=148&height=211");  // 2.83 points taller than A5
  post("/print/add", addPageBody(patternImage(300, 420)));
  endAndRun();
  const auto printed = waitForJobs(1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(media(printed[0]).find("iso_a5_148x210mm"), std::string::npos) << media(printed[0]);
}

TEST_F(IppPrinting, UnmatchedSizeOnAFreshRunUsesThePrintersDefaultPaper) {
  post("/print/init", "width=55&height=91&printCopies=1");
  post("/print/add", addPageBody(patternImage(200, 300)));
  endAndRun();
  const auto printed = waitForJobs(1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(media(printed[0]).find("iso_a4_210x297mm"), std::string::npos) << media(printed[0]);
  EXPECT_EQ(spooledSize(printed[0]), (std::pair{200 - 2 * kBandPixels, 300 - 2 * kBandPixels}));
}

TEST_F(IppPrinting, CancelPrintsNothingAndTheNextEndPrintsTheSamePages) {
  ::setenv("TESSAVO_PRINT_PANEL", "cancel", 1);
  post("/print/init", "width=210&height=297&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 400)));
  post("/print/add", addPageBody(patternImage(310, 400)));
  endAndRun();
  EXPECT_TRUE(jobsAfterAPause().empty());

  ::setenv("TESSAVO_PRINT_PANEL", "confirm", 1);
  endAndRun();
  auto printed = waitForJobs(2);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(spooledSize(printed[0]).first, 300 - 2 * kBandPixels);
  EXPECT_EQ(spooledSize(printed[1]).first, 310 - 2 * kBandPixels);

  // After a completed run nothing is left to print.
  endAndRun();
  EXPECT_EQ(jobsAfterAPause().size(), 2u);
}

TEST_F(IppPrinting, JobStartWithoutCopiesKeepsTheCopyCount) {
  post("/print/init", "width=210&height=297&printCopies=3");
  post("/print/init", "width=210&height=297");
  post("/print/add", addPageBody(patternImage(300, 400)));
  endAndRun();
  const auto printed = waitForJobs(1);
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
  MainLoop::shared().runPending();
  auto printed = waitForJobs(1);
  EXPECT_EQ(jobsAfterAPause().size(), 1u);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(spooledSize(printed[0]).first, 300 - 2 * kBandPixels);
  // The late page is printed by the next "/print/end".
  endAndRun();
  printed = waitForJobs(2);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(spooledSize(printed[1]).first, 320 - 2 * kBandPixels);
}

TEST_F(IppPrinting, OutputToAFileDestinationIsNotPrinted) {
  service_.printInfo().destination = DestinationType::kFile;
  post("/print/init", "width=210&height=297&printCopies=1");
  post("/print/add", addPageBody(patternImage(300, 400)));
  endAndRun();
  EXPECT_EQ(countLog("status=0"), 1);
  EXPECT_EQ(countLog("printDestination=2"), 1);
  EXPECT_TRUE(jobsAfterAPause().empty());
}

}  // namespace
}  // namespace tessavo
