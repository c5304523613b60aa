#include "app/route_wiring.h"

namespace tessavo {

void attachRouteHandlers(tsPrint& dispatcher, RouteHandlerSet& handlers) {
  dispatcher.setCatalogueRoutes(&handlers.modules);
  dispatcher.setPictureRoutes(&handlers.modules);
  dispatcher.setSyncRoutes(&handlers.modules);
  dispatcher.setPrintRoutes(&handlers.print);
}

}  // namespace tessavo
