// Limits of one print job: pages, bytes kept, pixels per page.
//
// A job keeps each page as received (compressed PNG or JPEG, cut at the
// image's end), so a job's memory is the sum of its page bytes. Defaults are
// far above what the editor sends for its largest paper, A3 at 600 dpi
// (7016 x 9921 pixels, 69.6 million). Pages and bytes a user may raise
// ("print_max_job_pages", "print_max_job_mib"); the pixel cap is the
// decoder's own limit and is fixed. Callable from any thread.
#pragma once

#include <cstdint>

#include "platform/settings.h"
#include "print/page_image.h"

namespace tessavo {

// Most pages one job holds; the editor sends one request per page.
inline constexpr uint64_t kDefaultMaxJobPages = 1000;
// Most page bytes one job holds, in MiB: at least one worst-case A3 page at
// 600 dpi (a photo that does not compress: about 280 MB as PNG) and
// hundreds of typical label pages (1 to 20 MB each).
inline constexpr uint64_t kDefaultMaxJobMib = 512;
// Most pixels of one page: the decoder's limit (its RGBA buffer, 512 MiB),
// 134 million pixels, 1.9 x A3 at 600 dpi (A3 at 800 dpi still fits).
inline constexpr uint64_t kMaxPagePixels = kMaxImageBytes / 4;

// Ceilings of the settings.
inline constexpr uint64_t kMaxJobPagesCeiling = 1000000;
inline constexpr uint64_t kMaxJobMibCeiling = 65536;

inline constexpr const char* kSettingMaxJobPages = "print_max_job_pages";
inline constexpr const char* kSettingMaxJobMib = "print_max_job_mib";
inline constexpr NumberSetting kMaxJobPages{kSettingMaxJobPages, kDefaultMaxJobPages, kMaxJobPagesCeiling};
inline constexpr NumberSetting kMaxJobMib{kSettingMaxJobMib, kDefaultMaxJobMib, kMaxJobMibCeiling};

struct PrintLimits {
  uint64_t maxPages = kDefaultMaxJobPages;
  uint64_t maxBytes = kDefaultMaxJobMib << 20;
};

// The defaults with the user's settings applied (a setting that is no whole
// number from 1 to its ceiling is logged and its default kept).
PrintLimits printLimitsFromSettings(const Settings& settings);

}  // namespace tessavo
