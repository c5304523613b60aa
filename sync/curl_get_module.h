// The interface of the libcurl module (libtessavo_curl_get.so).
//
// The module holds the libcurl code of curlGet, so that libcurl and its TLS
// and protocol libraries are loaded, and libcurl's global state set up, only
// when the first request is made. It calls nothing of the service. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sync/curl_get.h"

namespace tessavo {

// File name of the module and the name of its entry function.
inline constexpr const char* kCurlGetModuleFile = "libtessavo_curl_get.so";
inline constexpr const char* kCurlGetModuleEntry = "tessavo_curl_get_module";
// Raised whenever the types below change.
inline constexpr int kCurlGetModuleVersion = 3;

// Function table returned by the entry function.
struct CurlGetModule {
  int version;
  // curlGet (curl_get.h).
  CurlResult (*get)(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort,
                    std::uint64_t maxBytes);
  // curlGetToFile (curl_get.h).
  CurlResult (*getToFile)(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort, int fd,
                          std::uint64_t maxBytes);
};

// Signature of the entry function: sets up libcurl's global state on its
// first call (thread-safe in this libcurl); null when that fails.
using CurlGetModuleEntry = const CurlGetModule* (*)();

}  // namespace tessavo
