/*
 * Reads the page and size limits of a print job from the settings and caps both.
 */
#include "print/print_limits.h"

#include <algorithm>

#include "platform/settings.h"

namespace tessavo {

PrintLimits printLimitsFromSettings(const Settings& settings) {
  PrintLimits limits;
  limits.maxPages = std::min(settings.getCount(kSettingMaxJobPages, kDefaultMaxJobPages), kMaxJobPagesCeiling);
  // Capped before the shift from MiB to bytes, so the largest result is 65536 << 20, which fits 64
  // bits.
  limits.maxBytes = std::min(settings.getCount(kSettingMaxJobMib, kDefaultMaxJobMib), kMaxJobMibCeiling) << 20;
  return limits;
}

}  // namespace tessavo
