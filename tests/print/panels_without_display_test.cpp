// The system panels where DISPLAY names no X server: the dialogs module is
// loaded, GTK cannot start, both panels count as cancelled and that is
// logged once. GTK reads the display from the process environment only, and
// keeps its first start-up outcome for the life of the process: the test
// runs in a child process given that display (tests/support/child_test.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/panels.h"
#include "tests/platform/temp_home.h"
#include "tests/support/child_test.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

// A display number no X server of this machine listens on.
constexpr const char* kNoSuchDisplay = ":64999";
constexpr const char* kNoDisplayLine =
    "The system panels cannot start without a usable display; they count as cancelled";

TEST(PanelsWithoutDisplay, SystemPanelsCountAsCancelledAndSaySoOnce) {
  if (!testing::inChild()) return testing::runInChild({{"DISPLAY", kNoSuchDisplay}, {"WAYLAND_DISPLAY", std::nullopt}});
  testing::TempHome home;
  ASSERT_TRUE(home.settings().set(kSettingPrintPanel, kPanelSystem).ok());
  ASSERT_TRUE(home.settings().set(kSettingSavePanel, kPanelSystem).ok());
  testing::LogCapture log;

  PrintInfo info;
  EXPECT_FALSE(runPrintPanel(info, PanelRequest::trusted(), home.settings()));
  EXPECT_FALSE(runSavePanel("label.tsv", PanelRequest::trusted(), home.settings()));
  EXPECT_FALSE(runPrintPanel(info, PanelRequest::trusted(), home.settings()));

  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
  EXPECT_EQ(lines[0], kNoDisplayLine);
}

}  // namespace
}  // namespace tessavo
