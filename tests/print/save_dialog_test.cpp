// The real GTK dialogs under Xvfb, driven by xdotool as a user would: the
// save dialog with a folder typed in front of the proposed name, and the
// print dialog with "Print to File" chosen. GTK reads its display and the
// libraries under it their settings backend and accessibility bus from the
// process environment only, so each test runs in a child process given them
// (tests/support/child_test.h); this process owns the Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/gtk_panels.h"
#include "platform/log.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/ipp_test_printer.h"
#include "tests/print/test_images.h"
#include "tests/support/child_test.h"
#include "tests/support/event_wait.h"
#include "tests/support/log_capture.h"

// GTK and the libraries under it keep caches for the life of the process;
// LeakSanitizer builds are told so here, for this test program only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n";
}

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// How long the driver waits for a dialog window to appear, and for it to go
// after the last attempt, in tenths of a second; an earlier attempt is
// repeated when the window is still there after kDialogRetryTenths.
constexpr int kDialogWaitTenths = static_cast<int>(testing::kEventWait.count() / 100);
constexpr int kDialogRetryTenths = 50;

bool onPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server on a free display, stopped by its PID at the end.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // also ends when the test process dies
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display number and a newline once it is ready.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      char buffer[16];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    if (const size_t end = number.find('\n'); end != std::string::npos && end > 0)
      display_ = ":" + number.substr(0, end);
    ::close(fds[0]);
  }
  ~Xvfb() { stop(); }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// One Xvfb for the suite, in this process; each test's child connects to it.
class GtkDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::inChild() && onPath("Xvfb") && onPath("xdotool")) xvfb_ = new Xvfb();
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  // In this process: runs the test in a child on the Xvfb display, with
  // GSettings in memory and no accessibility bus. The test's body then
  // returns at once unless inChild().
  void SetUp() override {
    if (testing::inChild()) return;
    if (!xvfb_) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (xvfb_->display().empty()) GTEST_SKIP() << "Xvfb could not start here";
    testing::runInChild({{"DISPLAY", xvfb_->display()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"GSETTINGS_BACKEND", "memory"},
                         {"NO_AT_BRIDGE", "1"}});
  }

  // Runs xdotool `steps` on the window titled `title` on a thread of its own,
  // up to `attempts` times until the window has gone. When it stays, the
  // child ends at once with a message, so that a dialog left open ends the
  // test instead of hanging it. Join the thread, then check driven_.
  std::thread drive(const std::string& title, const std::string& steps, int attempts = 1) {
    return std::thread([this, title, steps, attempts] {
      const std::string last = std::to_string(attempts);
      const std::string script =
          "wid=$(timeout " + std::to_string(kDialogWaitTenths / 10) + " xdotool search --sync --name '^" + title +
          "$' | head -1); [ -n \"$wid\" ] || exit 1; sleep 0.5; for attempt in $(seq " + last +
          "); do xdotool windowfocus --sync $wid; " + steps + "; polls=" + std::to_string(kDialogRetryTenths) +
          "; [ $attempt -eq " + last + " ] && polls=" + std::to_string(kDialogWaitTenths) +
          "; for i in $(seq $polls); do xdotool search --name '^" + title +
          "$' >/dev/null || exit 0; sleep 0.1; done; done; exit 1";
      driven_ = std::system(script.c_str()) == 0;
      if (!driven_) {
        std::fprintf(stderr, "The dialog \"%s\" could not be driven to close; the test ends here\n", title.c_str());
        std::_Exit(EXIT_FAILURE);
      }
    });
  }

  static inline Xvfb* xvfb_ = nullptr;
  testing::TempHome home_;
  bool driven_ = false;
};

TEST_F(GtkDialogs, SaveGoesToTheTypedFolderUnderTheProposedName) {
  if (!testing::inChild()) return;
  const std::string folder = home_.root() + "/chosen";
  fs::create_directories(folder);
  EXPECT_TRUE(home_.settings().set(kSettingSavePanel, "system").ok());
  std::thread driver = drive(kSaveDialogTitle, "xdotool key --clearmodifiers Home; xdotool type --delay 5 '" + folder +
                                                   "/'; sleep 0.3; xdotool key --clearmodifiers Return");
  const std::string bytes("project \0 bytes\xff", 16);
  PrintService service{home_.settings(), home_.mainLoop()};
  home_.runOnMainLoop([&] { service.saveTsFile("年賀状.tsv", bytes); });
  driver.join();
  ASSERT_TRUE(driven_);
  EXPECT_EQ(readWholeFile(folder + "/年賀状.tsv"), bytes);
}

TEST_F(GtkDialogs, PrintToFileIsConfirmedButNoPageGoesToThePrinter) {
  if (!testing::inChild()) return;
  testing::IppTestPrinter printer;
  if (!printer.start()) GTEST_SKIP() << "ippeveprinter could not start here: " << printer.error();
  EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "system").ok());
  EXPECT_TRUE(home_.settings().set(kSettingPrinter, printer.uri()).ok());
  testing::LogCapture log;
  PrintService service{home_.settings(), home_.mainLoop()};
  service.printInit("width=210&height=297&printCopies=2", PanelRequest::trusted());
  service.printAdd(testing::addPageBody(testing::patternImage(100, 100)), PanelRequest::trusted());

  // Without a window manager the dialog sits at 0,0: the "Print to File"
  // row, then the Print button.
  std::thread driver = drive(kPrintDialogTitle,
                             "sleep 1; xdotool mousemove --sync 82 86 click 1; sleep 0.5; "
                             "xdotool mousemove --sync 580 486 click 1",
                             3);
  home_.runOnMainLoop(service.takePrintRun(PanelRequest::trusted()));
  // The run has returned: a job it sent would have been answered, and so
  // spooled, by now (spooledJobIds). Looked at before stop() removes the folder.
  const std::vector<int> spooled = printer.spooledJobIds();
  driver.join();
  printer.stop();
  ASSERT_TRUE(driven_);
  const std::vector<std::string> lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "printDestination=2"), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_EQ(service.jobForTest().printIndex, 1u);
  EXPECT_TRUE(spooled.empty()) << spooled.size() << " jobs went to the printer";
}

}  // namespace
}  // namespace tessavo
