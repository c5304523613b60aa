#include "http/http_date.h"

#include <algorithm>
#include <cstdio>

namespace tessavo {
namespace {

// Longest text of httpDate ("Tue, 05 Mar 2024 14:03:09 GMT" with a year of up to 11 digits) and its NUL.
constexpr size_t kDateBytes = 48;

size_t formatHttpDate(std::time_t when, char (&text)[kDateBytes]) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm gmt{};
  gmtime_r(&when, &gmt);
  const int length =
      std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[gmt.tm_wday % 7], gmt.tm_mday,
                    kMonths[gmt.tm_mon % 12], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  return length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof text - 1);
}

}  // namespace

std::string httpDate(std::time_t when) {
  char text[kDateBytes];
  return std::string(text, formatHttpDate(when, text));
}

std::string_view httpDateNowView() {
  thread_local std::time_t formatted = -1;
  thread_local char text[kDateBytes];
  thread_local size_t length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != formatted) {
    length = formatHttpDate(now, text);
    formatted = now;
  }
  return std::string_view(text, length);
}

}  // namespace tessavo
