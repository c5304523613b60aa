// The PNG encoder of the page images: RGBA pixels to PNG bytes, tuned for
// speed, its bands of rows compressed on worker threads it is given.
//
// Truecolour with alpha, the image's resolution as pHYs (none at 72 dpi),
// the "up" filter on every row and zlib level 1. The rows are cut into at
// most kPngEncoderBands bands, compressed at once on the pool's threads and
// the caller's; the bands depend on the image alone, so the bytes do not
// depend on how many threads took part. Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/worker_pool.h"
#include "print/page_image.h"

namespace tessavo {

// Most bands of rows one image is cut into.
inline constexpr uint32_t kPngEncoderBands = 8;
// Threads of the pool an owner of the encoder makes: with the caller's, one
// thread for each band.
inline constexpr unsigned kPngEncoderThreads = kPngEncoderBands - 1;

// Encodes `image` as PNG, its bands compressed on `workers` and the calling
// thread. Absent when the image is empty, over kMaxImageSide a side, its
// pixels do not match its size, or memory runs out.
std::optional<std::string> encodePng(const RgbaImage& image, WorkerPool& workers);

}  // namespace tessavo
