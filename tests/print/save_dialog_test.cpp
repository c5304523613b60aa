// The real GTK save dialog under Xvfb, driven by xdotool as a user would:
// the folder is typed in front of the proposed name, then Return.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/gtk_panels.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"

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

// How long Xvfb may take to tell its display number.
constexpr int kXvfbStartMs = 10000;
// How long the driver may wait for the dialog window to appear.
constexpr const char* kDialogWaitSeconds = "20";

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
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char buffer[32] = {};
    if (pid_ > 0 && ::poll(&p, 1, kXvfbStartMs) == 1) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
      if (n > 0) display_ = ":" + std::string(buffer, static_cast<size_t>(n - (buffer[n - 1] == '\n')));
    }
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

TEST(GtkSaveDialog, TypedFolderWithTheProposedNameIsWhereTheFileGoes) {
  if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb could not start here";
  testing::TempHome home;
  const std::string folder = home.root() + "/chosen";
  fs::create_directories(folder);
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("TESSAVO_SAVE_PANEL", "system", 1);

  bool driven = false;
  std::thread driver([&] {
    const std::string script = "export DISPLAY=" + xvfb.display() + "; wid=$(timeout " + kDialogWaitSeconds +
                               " xdotool search --sync --name '" + kSaveDialogTitle +
                               "' | head -1) && [ -n \"$wid\" ] && sleep 0.5 && xdotool windowfocus --sync $wid && "
                               "xdotool key --clearmodifiers Home && xdotool type --delay 5 '" + folder +
                               "/' && sleep 0.3 && xdotool key --clearmodifiers Return";
    driven = std::system(script.c_str()) == 0;
    if (!driven) xvfb.stop();  // ends the dialog (and the test) instead of leaving it open
  });
  const std::string bytes("project \0 bytes\xff", 16);
  PrintService service;
  service.saveTsFile("年賀状.tsv", bytes);
  driver.join();
  ASSERT_TRUE(driven);
  EXPECT_EQ(readWholeFile(folder + "/年賀状.tsv"), bytes);
}

}  // namespace
}  // namespace tessavo
