// The service process: sets up the data folder, attaches the route handlers
// to the dispatcher, starts the HTTP service and runs the main loop.
#include "app/data_folder_setup.h"
#include "app/route_wiring.h"
#include "http/ts_print.h"
#include "platform/main_loop.h"

int main() {
  tessavo::ensureProductDataFolder();
  tessavo::attachRouteHandlers(tessavo::tsPrint::shareInstance());
  tessavo::MainLoop::shared().run();
  return 0;
}
