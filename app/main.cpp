// The service process: sets up the data folder, attaches the route handlers
// to the dispatcher, starts the HTTP service and runs the main loop.
#include <curl/curl.h>

#include "app/data_folder_setup.h"
#include "app/route_wiring.h"
#include "http/ts_print.h"
#include "platform/main_loop.h"

int main() {
  // libcurl's global state, before any thread starts (the catalogue client).
  curl_global_init(CURL_GLOBAL_DEFAULT);
  tessavo::ensureProductDataFolder();
  tessavo::attachRouteHandlers(tessavo::tsPrint::shareInstance());
  tessavo::MainLoop::shared().run();
  curl_global_cleanup();
  return 0;
}
