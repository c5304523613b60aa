// The service process: sets up the data folder, attaches the route handlers
// to the dispatcher, starts the HTTP service and runs the main loop. With an
// argument it only answers --help or --version (app/command_line.h).
#include <cstdio>
#include <cstdlib>

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/data_folder_setup.h"
#include "app/route_wiring.h"
#include "http/dispatcher.h"
#include "http/http_limits.h"
#include "platform/main_loop.h"
#include "platform/process_limits.h"

namespace {

// Exit status when the HTTP service cannot listen (port 3210 taken, say).
constexpr int kExitCannotListen = 1;

}  // namespace

int main(int argc, char** argv) {
  if (auto status = tessavo::handleCommandLine(argc, argv, stdout, stderr)) return *status;
  tessavo::returnLargeBlocksOnFree(tessavo::http_limits::kLargeBlockBytes);
  tessavo::raiseDescriptorLimit();
  tessavo::ensureProductDataFolder();
  tessavo::attachRouteHandlers(tessavo::tsPrint::shareInstance());
  tessavo::AppDelegate delegate;
  if (!delegate.applicationDidFinishLaunching()) {
    // Queue threads of the failed server still exist: leave without running
    // static destructors under them.
    std::fflush(nullptr);
    std::_Exit(kExitCannotListen);
  }
  tessavo::MainLoop::shared().run();
  delegate.applicationWillTerminate();
  return 0;
}
