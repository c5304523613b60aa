// The service context: every long-lived object of one service process.
//
// main() builds one ServiceContext from the folders and the environment it
// read at start-up. It owns, in the order they depend on each other, the
// folders, the settings store, the main loop, the catalogue database, the
// catalogue of its tables, the catalogue client, the downloader, the
// dispatcher and the route handlers attached to it; each object is handed
// what it uses when it is made. Destruction runs in
// reverse: the downloader stops and joins its workers before the client and
// the database go. Make and destroy it on the main thread while no other
// thread of the service runs (the HTTP server must be gone first).
#pragma once

#include "app/service_routes.h"
#include "download/downloader.h"
#include "http/dispatcher.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/main_loop.h"
#include "platform/settings.h"
#include "print/print_service.h"
#include "store/catalogue.h"
#include "store/catalogue_database.h"
#include "sync/catalogue_client.h"

namespace tessavo {

struct ServiceContext {
  // The context on `userFolders`, its settings overridden by `environment`.
  ServiceContext(const Folders& userFolders, const Environment& environment);
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;

  const Folders folders;
  Settings settings;
  MainLoop mainLoop;
  CatalogueDatabase database{productDataFolderIn(folders)};
  Catalogue catalogue{database, folders};
  CatalogueClient catalogueClient{mainLoop, settings, folders};
  Downloader downloader{catalogueClient, catalogue, settings, mainLoop};
  Dispatcher dispatcher{mainLoop};
  // The route handlers, attached to the dispatcher by the constructor.
  ServiceRoutes modules{catalogue, downloader};
  PrintService print{settings, mainLoop};
};

}  // namespace tessavo
