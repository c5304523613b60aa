// Decoding of data URLs (RFC 2397), as the editor sends its page images.
//
// "data:[<media type>][;base64],<data>". The data is percent-decoded; in the
// base64 form it is then base64-decoded, ASCII white space ignored and the
// "=" padding optional. Pure function, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessavo {

// The bytes `url` carries; absent when it is no data URL (no "data:" scheme,
// no ",") or its base64 data is malformed.
std::optional<std::string> decodeDataUrl(std::string_view url);

}  // namespace tessavo
