// UTF-8 text: the check that a byte string is well-formed UTF-8.
//
// Used wherever outside bytes must be text before they are kept or answered
// (request paths, catalogue server replies, zip entry names, SVG files).
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace tessavo {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace tessavo
