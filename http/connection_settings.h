// The connection limits a user may set (settings.ini or environment):
// "max_body_mib" (largest kept request body, MiB), "buffer_budget_mib" (the
// request buffers of all connections together, MiB) and "max_connections"
// (open connections at once). A missing setting keeps its default; one that
// is not a whole number from 1 to its ceiling is logged and ignored.
// Callable from any thread.
#pragma once

#include "http/http_limits.h"

namespace tessavo {

class Settings;

// Keys of the connection limit settings.
inline constexpr const char* kSettingMaxBodyMib = "max_body_mib";
inline constexpr const char* kSettingBufferBudgetMib = "buffer_budget_mib";
inline constexpr const char* kSettingMaxConnections = "max_connections";

// The default limits with the user's settings applied. The budget is raised
// to at least the largest kept body, so that one such body always fits.
ConnectionLimits connectionLimitsFromSettings(const Settings& settings);

}  // namespace tessavo
