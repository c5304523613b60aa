// Attaches the modules that answer the dispatcher's routes.
//
// The composition root of the route handlers: RouteHandlerSet holds the
// implementations of the route interfaces (route/route_handlers.h);
// main() owns one and attaches it to the dispatcher on the main thread before
// the HTTP server starts. It must outlive the server.
#pragma once

#include "app/service_routes.h"
#include "http/dispatcher.h"
#include "print/print_service.h"
#include "sync/download_database.h"

namespace tessavo {

// The route handlers of the service.
struct RouteHandlerSet {
  // The catalogue, picture and synchronisation routes.
  ServiceRoutes modules{DownloadDataBase::getSingleton()};
  PrintService print;
};

// Attaches `handlers` to `dispatcher`.
void attachRouteHandlers(tsPrint& dispatcher, RouteHandlerSet& handlers);

}  // namespace tessavo
