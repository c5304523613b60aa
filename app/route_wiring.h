// Attaches the modules that answer the dispatcher's routes.
//
// The composition root of the route handlers: RouteHandlerSet holds each
// module's implementation of its route interface (route/route_handlers.h);
// main() owns one and attaches it to the dispatcher on the main thread before
// the HTTP server starts. It must outlive the server.
#pragma once

#include "http/dispatcher.h"
#include "pictures/picture_routes.h"
#include "print/print_service.h"
#include "store/catalogue_routes.h"
#include "sync/download_database.h"
#include "sync/sync_routes.h"

namespace tessavo {

// The route handlers of the service.
struct RouteHandlerSet {
  StoreCatalogueRoutes catalogue;
  PictureRouteHandlers pictures;
  SyncRouteHandlers sync{DownloadDataBase::getSingleton()};
  PrintService print;
};

// Attaches `handlers` to `dispatcher`.
void attachRouteHandlers(tsPrint& dispatcher, RouteHandlerSet& handlers);

}  // namespace tessavo
