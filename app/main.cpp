// The service process: reads the user's folders, answers --help or
// --version when asked (app/command_line.h), else builds the service context
// (app/service_context.h), starts the HTTP service and runs the main loop.
// The context and the starter are owned here: leaving main stops the server
// and joins every thread of the service before the context goes.
#include <cstdio>

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/data_folder_setup.h"
#include "app/http_server_start.h"
#include "app/service_context.h"
#include "http/http_limits.h"
#include "platform/folders.h"
#include "platform/process_limits.h"
#include "platform/shared_instance.h"

namespace {

// Exit status when the HTTP service cannot listen (port 3210 taken, say).
constexpr int kExitCannotListen = 1;

}  // namespace

int main(int argc, char** argv) {
  const tessavo::Folders folders = tessavo::Folders::fromEnvironment();  // read once, at start-up
  if (auto status = tessavo::handleCommandLine(argc, argv, folders, stdout, stderr)) return *status;
  tessavo::returnLargeBlocksOnFree(tessavo::http_limits::kLargeBlockBytes);
  tessavo::raiseDescriptorLimit();
  tessavo::ServiceContext context(folders);
  tessavo::ensureProductDataFolder();
  tessavo::httpServerStart starter(context.dispatcher,
                                   tessavo::httpServerStart::serviceOptions(context.dispatcher, context.settings));
  tessavo::SharedInstance<tessavo::httpServerStart> sharedStarter(starter);
  tessavo::AppDelegate delegate;
  if (!delegate.applicationDidFinishLaunching()) return kExitCannotListen;
  context.mainLoop.run();
  delegate.applicationWillTerminate();
  return 0;
}
