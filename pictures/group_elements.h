// The elements the tab list and the generic group list both write for a
// group's thumbnail columns (thumbnailUrl, thumbnailHitUrl, thumbnailUpUrl,
// thumbnailClickUrl; thumbnailDisUrl is never written).
#pragma once

#include <string_view>

namespace tessavo {

inline constexpr std::string_view kThumbnailElement = "thumbnail";
inline constexpr std::string_view kThumbnailHitElement = "thumbnailH";
inline constexpr std::string_view kThumbnailUpElement = "thumbnailP";
inline constexpr std::string_view kThumbnailClickElement = "thumbnailS";

}  // namespace tessavo
