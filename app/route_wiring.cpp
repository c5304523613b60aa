#include "app/route_wiring.h"

#include "pictures/picture_routes.h"
#include "print/print_service.h"
#include "store/catalogue_routes.h"
#include "sync/sync_routes.h"

namespace tessavo {

void attachRouteHandlers(tsPrint& dispatcher) {
  // Each module adds its line here as it arrives:
  static StoreCatalogueRoutes catalogueRoutes;
  dispatcher.setCatalogueRoutes(&catalogueRoutes);
  //   dispatcher.setPictureRoutes(...);     pictures/
  //   dispatcher.setSyncRoutes(...);        sync/
  //   dispatcher.setPrintRoutes(...);       print/
  static PictureRouteHandlers pictures;
  dispatcher.setPictureRoutes(&pictures);
  dispatcher.setSyncRoutes(&SyncRouteHandlers::shared());
  dispatcher.setPrintRoutes(&PrintService::shared());
}

}  // namespace tessavo
