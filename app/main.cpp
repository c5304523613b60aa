// The service process: sets up the data folder, attaches the route handlers
// to the dispatcher, starts the HTTP service and runs the main loop. With an
// argument it only answers --help or --version (app/command_line.h). The
// starter and its server are owned here: leaving main stops and joins their
// threads before static objects are destroyed.
#include <cstdio>

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/data_folder_setup.h"
#include "app/http_server_start.h"
#include "app/route_wiring.h"
#include "http/dispatcher.h"
#include "http/http_limits.h"
#include "platform/folders.h"
#include "platform/main_loop.h"
#include "platform/process_limits.h"
#include "platform/shared_instance.h"

namespace {

// Exit status when the HTTP service cannot listen (port 3210 taken, say).
constexpr int kExitCannotListen = 1;

}  // namespace

int main(int argc, char** argv) {
  const tessavo::Folders folders = tessavo::Folders::fromEnvironment();  // read once, at start-up
  tessavo::SharedInstance<const tessavo::Folders> sharedFolders(folders);
  if (auto status = tessavo::handleCommandLine(argc, argv, stdout, stderr)) return *status;
  tessavo::returnLargeBlocksOnFree(tessavo::http_limits::kLargeBlockBytes);
  tessavo::raiseDescriptorLimit();
  tessavo::ensureProductDataFolder();
  tessavo::tsPrint& dispatcher = tessavo::tsPrint::shareInstance();
  tessavo::RouteHandlerSet routeHandlers;
  tessavo::attachRouteHandlers(dispatcher, routeHandlers);
  tessavo::httpServerStart starter(dispatcher, tessavo::httpServerStart::serviceOptions(dispatcher));
  tessavo::SharedInstance<tessavo::httpServerStart> sharedStarter(starter);
  tessavo::AppDelegate delegate;
  if (!delegate.applicationDidFinishLaunching()) return kExitCannotListen;
  tessavo::MainLoop::shared().run();
  delegate.applicationWillTerminate();
  return 0;
}
