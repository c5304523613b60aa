// Attaches the modules that answer the dispatcher's routes.
//
// The composition root of the route handlers: each module's implementation of
// its route interface (route/route_handlers.h) is created here, once, and
// attached to the dispatcher. Call on the main thread before the HTTP server
// starts.
#pragma once

#include "http/dispatcher.h"

namespace tessavo {

// Creates the route handlers (they live to the end of the process) and
// attaches them to `dispatcher`.
void attachRouteHandlers(tsPrint& dispatcher);

}  // namespace tessavo
