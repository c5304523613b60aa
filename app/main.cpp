// The service process: sets up the data folder, attaches the route handlers
// to the dispatcher, starts the HTTP service and runs the main loop.
#include <cstdio>
#include <cstdlib>

#include "app/app_delegate.h"
#include "app/data_folder_setup.h"
#include "app/route_wiring.h"
#include "http/ts_print.h"
#include "platform/main_loop.h"

namespace {

// Exit status when the HTTP service cannot listen (port 3210 taken, say).
constexpr int kExitCannotListen = 1;

}  // namespace

int main() {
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
