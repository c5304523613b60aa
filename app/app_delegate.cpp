#include "app/app_delegate.h"

#include "app/service_starter.h"
#include "http/http_limits.h"
#include "platform/log.h"

namespace tessavo {

bool AppDelegate::applicationDidFinishLaunching() {
  const Status started = starter_.startHTTPServer();
  if (started.ok()) return true;
  logFormat("The HTTP service cannot listen on port %d (IPv6) and an IPv4 port: %s; the service ends",
            static_cast<int>(http_limits::kEditorPort), started.message().c_str());
  return false;
}

}  // namespace tessavo
