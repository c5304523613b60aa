#include "app/route_wiring.h"

namespace tessavo {

void attachRouteHandlers(tsPrint& dispatcher, RouteHandlerSet& handlers) {
  dispatcher.setCatalogueRoutes(&handlers.catalogue);
  dispatcher.setPictureRoutes(&handlers.pictures);
  dispatcher.setSyncRoutes(&handlers.sync);
  dispatcher.setPrintRoutes(&handlers.print);
}

}  // namespace tessavo
