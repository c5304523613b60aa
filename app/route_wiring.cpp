#include "app/route_wiring.h"

namespace tessavo {

void attachRouteHandlers(tsPrint& dispatcher) {
  // Each module adds its line here as it arrives:
  //   dispatcher.setCatalogueRoutes(...);   store/
  //   dispatcher.setPictureRoutes(...);     pictures/
  //   dispatcher.setSyncRoutes(...);        sync/
  //   dispatcher.setPrintRoutes(...);       print/
  (void)dispatcher;
}

}  // namespace tessavo
