#include "print/print_limits.h"

#include "platform/settings.h"

namespace tessavo {

PrintLimits printLimitsFromSettings(const Settings& settings) {
  PrintLimits limits;
  limits.maxPages = settings.number(kMaxJobPages);
  limits.maxBytes = settings.number(kMaxJobMib) << 20;
  return limits;
}

}  // namespace tessavo
