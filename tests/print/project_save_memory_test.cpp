// The save intake and the page encoder when memory runs out, through the
// replaced operator new of this program (controlled_new.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "http/dispatcher.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/worker_pool.h"
#include "print/page_image.h"
#include "print/png_encoder.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/controlled_new.h"
#include "tests/print/test_images.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// A project body large enough that no allocation of its size goes unnoticed.
constexpr size_t kLargeBodyBytes = 16 * 1024 * 1024;

TEST(ProjectSaveMemory, LargeBodyIsKeptWithoutACopyOfItsBytesAndSaved) {
  testing::TempHome home;
  const std::string folder = home.root() + "/out";
  fs::create_directories(folder);
  EXPECT_TRUE(home.settings().set(kSettingSavePanel, ("folder:" + folder)).ok());
  PrintService service{home.settings(), home.mainLoop()};
  Dispatcher dispatcher{home.mainLoop()};
  dispatcher.setPrintRoutes(&service);

  // An earlier request's project is kept, not yet saved.
  ASSERT_EQ(dispatcher.recvBodyData("earlier", "/savets/save?n=earlier.tsv"), result_code::kSave);
  std::string large(kLargeBodyBytes, 'x');
  // Any copy of the body on its way to the save would fail now.
  testing::failAllocationsFrom(kLargeBodyBytes);
  int64_t code = 0;
  EXPECT_NO_THROW(code = dispatcher.recvBodyData(std::move(large), "/savets/save?n=large.tsv"));
  testing::failAllocationsFrom(0);
  EXPECT_EQ(code, result_code::kSave);
  dispatcher.scheduleAfterReply(code);
  home.mainLoop().runPending();
  // The large project is saved in place of the earlier one.
  EXPECT_EQ(fs::file_size(folder + "/large.tsv"), kLargeBodyBytes);
  EXPECT_FALSE(fs::exists(folder + "/earlier.tsv"));
}

TEST(PageImageMemory, BandsThatCannotBeAllocatedGiveNoPngAndEndNothing) {
  // 2100 rows make several bands, each filtered into about 1 MB on one of the pool's threads.
  const RgbaImage page = testing::patternImage(1000, 2100);
  WorkerPool workers{"test-png", kPngEncoderThreads};
  testing::failAllocationsFrom(1000 * 1000);
  std::optional<std::string> png;
  EXPECT_NO_THROW(png = encodePng(page, workers));
  testing::failAllocationsFrom(0);
  EXPECT_FALSE(png);
  EXPECT_TRUE(encodePng(page, workers));
}

}  // namespace
}  // namespace tessavo
