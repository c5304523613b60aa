// The "Date" header value of replies.
//
// Pattern "EEE, dd MMM y HH:mm:ss 'GMT'" with en_US names, computed without
// the process locale. httpDate is a pure function, callable from any thread;
// httpDateNowView formats once a second per thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tessavo {

// `when` in GMT, for example "Tue, 05 Mar 2024 14:03:09 GMT".
std::string httpDate(std::time_t when);

// The current time as httpDate, formatted again only when the second has
// changed since the calling thread's last call: a view into the thread's
// own copy, valid on that thread until its next call.
std::string_view httpDateNowView();

}  // namespace tessavo
