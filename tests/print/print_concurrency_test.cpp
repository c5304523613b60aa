// The print and save intake on a connection queue while the main loop runs
// the print runs and saves they schedule, as in the service.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "http/dispatcher.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/serial_queue.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/test_images.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 40;

TEST(PrintConcurrency, EverySaveWritesItsOwnRequestWhileRunsAndNewJobsInterleave) {
  testing::TempHome home;
  const std::string folder = home.root() + "/out";
  fs::create_directories(folder);
  EXPECT_TRUE(home.settings().set(kSettingSavePanel, ("folder:" + folder)));
  EXPECT_TRUE(home.settings().set(kSettingPrintPanel, "confirm"));
  EXPECT_TRUE(
      home.settings().set(kSettingPrinter, "ipp://127.0.0.1:1/ipp/print"));  // nothing listens: each page is logged
  std::atomic<int> pageErrors{0};
  setLogSink([&](std::string_view line) {
    if (line.rfind("Got an error from PMSessionGetCurrentPrinter", 0) == 0) ++pageErrors;
  });

  PrintService service{home.settings(), home.mainLoop()};
  Dispatcher dispatcher{home.mainLoop()};
  dispatcher.setPrintRoutes(&service);
  const std::string page = testing::addPageBody(testing::patternImage(40, 40));
  {
    SerialQueue connection("connection");
    connection.post([&] {
      for (int i = 0; i < kRounds; ++i) {
        dispatcher.recvBodyData("width=100&height=148&printCopies=1", "/print/init");
        dispatcher.recvBodyData(page, "/print/add");
        dispatcher.recvBodyData(page, "/print/add");
        dispatcher.recvBodyData("x", "/print/end");
        dispatcher.scheduleAfterReply(result_code::kPrintEnd);
        // Pages of the next job arrive while the run may be going on.
        dispatcher.recvBodyData(page, "/print/add");
        const std::string name = "save" + std::to_string(i) + ".tsv";
        dispatcher.recvBodyData("data of " + name, "/savets/save?n=" + name);
        dispatcher.scheduleAfterReply(result_code::kSave);
      }
      home.mainLoop().post([&] { home.mainLoop().stop(); });
    });
    home.mainLoop().run();
  }
  setLogSink({});
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "save" + std::to_string(i) + ".tsv";
    EXPECT_EQ(readWholeFile(folder + "/" + name), "data of " + name);
  }
  // Each run printed the two pages of its own job start and no later page.
  EXPECT_EQ(pageErrors.load(), 2 * kRounds);
}

}  // namespace
}  // namespace tessavo
