// The print and save intake on a connection queue while the main loop runs
// the print runs and saves they schedule, as in the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "http/dispatcher.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "platform/serial_queue.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/test_images.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 40;

TEST(PrintConcurrency, EverySaveWritesItsOwnRequestWhileRunsAndNewJobsInterleave) {
  testing::TempHome home;
  const std::string folder = home.root() + "/out";
  fs::create_directories(folder);
  EXPECT_TRUE(home.settings().set(kSettingSavePanel, ("folder:" + folder)).ok());
  EXPECT_TRUE(home.settings().set(kSettingPrintPanel, "confirm").ok());
  EXPECT_TRUE(home.settings()
                  .set(kSettingPrinter, "ipp://127.0.0.1:1/ipp/print")
                  .ok());  // nothing listens: each page is logged
  testing::LogCapture log;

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
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "save" + std::to_string(i) + ".tsv";
    EXPECT_EQ(readWholeFile(folder + "/" + name), "data of " + name);
  }
  // Each run printed the two pages of its own job start and no later page.
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("Got an error from PMSessionGetCurrentPrinter", 0) == 0;
                          }),
            2 * kRounds);
}

}  // namespace
}  // namespace tessavo
