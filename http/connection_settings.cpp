/*
 * Builds the connection limits from their defaults and the user's settings. Each value goes
 * through numberSetting, which falls back to the default on bad text, so the caller gets a usable
 * set of limits in every case. The two sizes are compared last, once both are final.
 */
#include "http/connection_settings.h"

#include <algorithm>

#include "http/body_framing.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace tessavo {
namespace {

// Ceilings of the settings: 64 GiB for sizes, a million connections.
constexpr uint64_t kMaxMib = 65536;
constexpr uint64_t kMaxConnectionsCeiling = 1000000;

// The setting `key` as a whole number from 1 to `ceiling`, else `fallback`.
uint64_t numberSetting(const Settings& settings, const char* key, uint64_t ceiling, uint64_t fallback) {
  const auto text = settings.get(key);
  if (!text) return fallback;
  const auto value = parseDecimalLength(*text);
  if (!value || *value < 1 || *value > ceiling) {
    logFormat("Setting %s=\"%s\" is not a whole number from 1 to %llu; the default %llu is used", key, text->c_str(),
              static_cast<unsigned long long>(ceiling), static_cast<unsigned long long>(fallback));
    return fallback;
  }
  return *value;
}

}  // namespace

ConnectionLimits connectionLimitsFromSettings(const Settings& settings) {
  ConnectionLimits limits;
  // The setting counts MiB and the limit bytes, so the default is shifted down to serve as
  // fallback and the result shifted back up: "8" becomes 8388608. The ceiling of 65536 MiB is 2^36
  // bytes, far from overflowing.
  limits.maxKeptBodyBytes = numberSetting(settings, kSettingMaxBodyMib, kMaxMib, limits.maxKeptBodyBytes >> 20) << 20;
  limits.bufferBudgetBytes = numberSetting(settings, kSettingBufferBudgetMib, kMaxMib, limits.bufferBudgetBytes >> 20)
                             << 20;
  limits.maxConnections = static_cast<size_t>(
      numberSetting(settings, kSettingMaxConnections, kMaxConnectionsCeiling, limits.maxConnections));
  if (limits.bufferBudgetBytes < limits.maxKeptBodyBytes) {
    logFormat("Setting %s is below %s; the budget is raised to %llu MiB", kSettingBufferBudgetMib, kSettingMaxBodyMib,
              static_cast<unsigned long long>(limits.maxKeptBodyBytes >> 20));
    limits.bufferBudgetBytes = limits.maxKeptBodyBytes;
  }
  return limits;
}

}  // namespace tessavo
