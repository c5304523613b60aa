// The service process: reads the user's folders, answers --help or
// --version when asked (app/command_line.h), else builds the service context
// (app/service_context.h), starts the HTTP service and runs the main loop
// until a stop signal (platform/stop_signals.h). The context and the starter
// are owned here: at a stop, transfers are aborted and the main loop ends,
// then the server stops and every thread of the service is joined before the
// context goes, and "The service has stopped" is logged.
#include <cstdio>

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/data_folder_setup.h"
#include "app/service_context.h"
#include "app/service_starter.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/process_limits.h"
#include "platform/stop_signals.h"

namespace {

// Exit status when the HTTP service cannot listen (port 3210 taken, say).
constexpr int kExitCannotListen = 1;

// The service on `folders` until a stop signal; its exit status.
int runService(const tessavo::Folders& folders, const tessavo::Environment& environment,
               tessavo::StopSignals& stopSignals) {
  tessavo::ServiceContext context(folders, environment);
  tessavo::ensureProductDataFolder(context.folders);
  tessavo::ServiceStarter starter(context.dispatcher,
                                  tessavo::ServiceStarter::serviceOptions(context.dispatcher, context.settings));
  const tessavo::StopAction stopAction(stopSignals, [&context] {
    context.catalogueClient.stopTransfers();  // a blocking fetch must not hold up the stop
    context.mainLoop.stop();
  });
  tessavo::AppDelegate delegate(starter);
  if (!delegate.applicationDidFinishLaunching()) return kExitCannotListen;
  context.mainLoop.run();
  delegate.applicationWillTerminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const tessavo::Environment environment = tessavo::Environment::ofProcess();  // read once, at start-up
  const tessavo::Folders folders = tessavo::Folders::fromEnvironment(environment);
  if (auto status = tessavo::handleCommandLine(argc, argv, folders, stdout, stderr)) return *status;
  tessavo::setUpAllocator();
  tessavo::raiseDescriptorLimit();
  tessavo::StopSignals stopSignals;  // before any thread starts, so that all of them leave the signals to it
  const int status = runService(folders, environment, stopSignals);
  if (status == 0) tessavo::logLine("The service has stopped");
  return status;
}
