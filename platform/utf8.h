// UTF-8 text: the check that a byte string is well-formed UTF-8.
//
// Used wherever outside bytes must be text before they are kept or answered
// (request paths, catalogue server replies, zip entry names, SVG files).
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessavo {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The length of the UTF-8 sequence that `lead` opens: 1 for an ASCII byte,
// 2 to 4 for a lead byte, 0 for a byte that opens none (a continuation byte,
// 0xF8 and above). It looks at the byte's form only; isValidUtf8 tells
// whether the sequence is well-formed.
size_t utf8SequenceLength(unsigned char lead);

}  // namespace tessavo
