// One HTTP GET over libcurl, run to its end on the calling thread.
//
// Used by CatalogueClient for both its asynchronous and its blocking requests.
// The body is either collected in memory (curlGet) or written to an open file
// as it arrives (curlGetToFile), either way up to a size cap. The easy handle
// is owned by the call and cleaned up on every path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace tessavo {

// Outcome of one GET.
struct CurlResult {
  bool transportOk = false;     // the exchange completed (any HTTP status)
  long status = 0;              // HTTP status when transportOk
  std::string body;             // body bytes as received (curlGet only)
  std::string error;            // libcurl's description when !transportOk
  std::uint64_t bodyBytes = 0;  // bytes written to the file (curlGetToFile only)
  bool tooLarge = false;        // the body passed the cap (!transportOk)
};

// Limits of one GET; a zero duration means no limit of that kind.
struct CurlLimits {
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds stall{0};  // abort when < 1 byte/s for this long
  std::chrono::milliseconds total{0};
};

// Runs a GET of `url` as given (no encoding added, dot segments kept). `abort`, when not null,
// is polled during the transfer and ends it (as a transport failure) once
// true. Redirects are not followed. A body longer than `maxBytes` (> 0) ends
// the transfer as a transport failure with tooLarge set: at once when its
// Content-Length says so, else as soon as the byte past the cap arrives, with
// nothing of it kept. libcurl is loaded and set up on the first call
// (sync/curl_get_module.h); when it cannot be, the result is a transport
// failure saying so. Any thread.
CurlResult curlGet(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort,
                   std::uint64_t maxBytes);

// As curlGet, but the body is written to the open file `fd` (at its current
// offset) as it arrives; nothing of it is kept in memory. Past the cap, what
// was written stays in the file for the caller to discard. A failed write
// ends the transfer as a transport failure too.
CurlResult curlGetToFile(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort, int fd,
                         std::uint64_t maxBytes);

}  // namespace tessavo
