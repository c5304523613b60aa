// The pure steps of a print job: reading the job start fields, choosing the
// printer paper for the job's size, and trimming a page image by the margin.
//
// Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print_system.h"
#include "platform/worker_pool.h"

namespace tessavo {

// A paper matches a job when its width and its height each differ from the
// job's by less than this many points.
inline constexpr double kPaperMatchTolerancePoints = 2.0;

// The fields a "/print/init" body sets; absent ones keep their value.
struct JobStartFields {
  std::optional<int64_t> width;        // millimetres
  std::optional<int64_t> height;       // millimetres
  std::optional<int64_t> printCopies;  // copies
};

// Reads a "/print/init" body: items separated by "&"; an item containing
// "width", "height" or "printCopies" (an item may match more than one) gives
// that field the integer value read from the item at offset 6, 7 or 12 (just
// after the key and its "="). See leadingInteger.
JobStartFields parseJobStart(std::string_view body);

// The leading decimal number of `text` after optional white space and sign;
// 0 when there is none. Values beyond the 64-bit range saturate.
int64_t leadingInteger(std::string_view text);

// The index of the first paper of `papers` whose width and height each differ
// from `widthPoints` and `heightPoints` by less than the tolerance; absent
// when none does. A paper on its side does not match.
std::optional<size_t> matchPaper(const std::vector<Paper>& papers, double widthPoints, double heightPoints);

// A page trimmed for printing.
struct TrimmedPage {
  std::string png;  // the PNG bytes
  uint32_t widthPixels = 0;
  uint32_t heightPixels = 0;
};

// Decodes `page` (PNG or JPEG) and cuts a band of 2 × `margin` points from
// each of its four sides, keeping the image's resolution, then encodes the
// rest as PNG on `workers` (print/png_encoder.h). Absent when the page cannot
// be decoded, nothing is left after trimming, or encoding fails.
std::optional<TrimmedPage> trimPage(std::string_view page, float margin, WorkerPool& workers);

}  // namespace tessavo
