/*
 * Breaks a time into GMT fields and prints them with fixed English names, sharing no mutable state
 * between calls.
 */
#include "http/http_date.h"

#include <cstdio>

namespace tessavo {

std::string httpDate(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm gmt{};
  gmtime_r(&when, &gmt);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: March 2024 arrives as 124 and 2, printed as "Mar
  // 2024".
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[gmt.tm_wday % 7], gmt.tm_mday,
                kMonths[gmt.tm_mon % 12], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  return text;
}

std::string httpDateNow() { return httpDate(std::time(nullptr)); }

}  // namespace tessavo
