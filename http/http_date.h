// The "Date" header value of replies.
//
// Pattern "EEE, dd MMM y HH:mm:ss 'GMT'" with en_US names, computed without
// the process locale. Pure functions, callable from any thread.
#pragma once

#include <ctime>
#include <string>

namespace tessavo {

// `when` in GMT, for example "Tue, 05 Mar 2024 14:03:09 GMT".
std::string httpDate(std::time_t when);

// The current time as httpDate.
std::string httpDateNow();

}  // namespace tessavo
