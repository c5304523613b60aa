// The system panels where DISPLAY names no X server: the dialogs module is
// loaded, GTK cannot start, both panels count as cancelled and that is
// logged once. A program of its own: GTK keeps its first start-up outcome
// for the life of the process, so this program may set the display GTK
// reads from the process environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/panels.h"
#include "tests/platform/temp_home.h"

namespace tessavo {
namespace {

// A display number no X server of this machine listens on.
constexpr const char* kNoSuchDisplay = ":64999";
constexpr const char* kNoDisplayLine =
    "The system panels cannot start without a usable display; they count as cancelled";

TEST(PanelsWithoutDisplay, SystemPanelsCountAsCancelledAndSaySoOnce) {
  ::setenv("DISPLAY", kNoSuchDisplay, 1);  // for GTK itself
  ::unsetenv("WAYLAND_DISPLAY");
  testing::TempHome home;
  ASSERT_TRUE(home.settings().set(kSettingPrintPanel, kPanelSystem));
  ASSERT_TRUE(home.settings().set(kSettingSavePanel, kPanelSystem));
  std::mutex mutex;
  std::vector<std::string> lines;
  setLogSink([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(line);
  });

  PrintInfo info;
  EXPECT_FALSE(runPrintPanel(info, PanelRequest::trusted(), home.settings()));
  EXPECT_FALSE(runSavePanel("label.tsv", PanelRequest::trusted(), home.settings()));
  EXPECT_FALSE(runPrintPanel(info, PanelRequest::trusted(), home.settings()));
  setLogSink({});

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
  EXPECT_EQ(lines[0], kNoDisplayLine);
}

}  // namespace
}  // namespace tessavo
