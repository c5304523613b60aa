#include "http/connection_settings.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/settings.h"

namespace tessavo {
namespace {

// Ceilings of the settings: 64 GiB for sizes, a million connections.
constexpr uint64_t kMaxMib = 65536;
constexpr uint64_t kMaxConnectionsCeiling = 1000000;

constexpr NumberSetting kMaxBodyMib{kSettingMaxBodyMib, http_limits::kDefaultMaxKeptBodyBytes >> 20, kMaxMib};
constexpr NumberSetting kBufferBudgetMib{kSettingBufferBudgetMib, http_limits::kDefaultBufferBudgetBytes >> 20,
                                         kMaxMib};
constexpr NumberSetting kMaxConnections{kSettingMaxConnections, http_limits::kDefaultMaxConnections,
                                        kMaxConnectionsCeiling};

}  // namespace

ConnectionLimits connectionLimitsFromSettings(const Settings& settings) {
  ConnectionLimits limits;
  limits.maxKeptBodyBytes = settings.number(kMaxBodyMib) << 20;
  limits.bufferBudgetBytes = settings.number(kBufferBudgetMib) << 20;
  limits.maxConnections = static_cast<size_t>(settings.number(kMaxConnections));
  if (limits.bufferBudgetBytes < limits.maxKeptBodyBytes) {
    logFormat("Setting %s is below %s; the budget is raised to %llu MiB", kSettingBufferBudgetMib, kSettingMaxBodyMib,
              static_cast<unsigned long long>(limits.maxKeptBodyBytes >> 20));
    limits.bufferBudgetBytes = limits.maxKeptBodyBytes;
  }
  return limits;
}

}  // namespace tessavo
