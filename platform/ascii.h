// ASCII text helpers for protocol words (HTTP field names and tokens, URL
// schemes): letter case is folded for A-Z only, whatever the locale, and
// every other byte compares as itself.
//
// Pure functions, callable from any thread.
#pragma once

#include <string_view>

namespace tessavo {

// True when `left` and `right` are equal ignoring ASCII letter case.
bool equalsIgnoringCase(std::string_view left, std::string_view right);

}  // namespace tessavo
