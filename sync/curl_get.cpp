#include "sync/curl_get.h"

#include "platform/log.h"
#include "platform/program_module.h"
#include "sync/curl_get_module.h"

namespace tessavo {
namespace {

// The libcurl module, loaded on the first request; null (logged once) when
// it cannot be loaded. `error` is kept for every later request's result.
struct LoadedCurl {
  const CurlGetModule* module = nullptr;
  std::string error;
};

const LoadedCurl& curlModule() {
  static const LoadedCurl loaded = [] {
    LoadedCurl result;
    const Result<void*> entry = programModuleEntry(kCurlGetModuleFile, kCurlGetModuleEntry);
    result.error = entry.status().message();
    if (entry.ok()) {
      result.module = reinterpret_cast<CurlGetModuleEntry>(*entry)();
      if (!result.module) result.error = "libcurl could not be set up";
    }
    if (result.module && result.module->version != kCurlGetModuleVersion) {
      result.module = nullptr;
      result.error = std::string(kCurlGetModuleFile) + " is of another version";
    }
    if (!result.module) {
      logFormat("The network module cannot be loaded (%s); no server can be reached", result.error.c_str());
      result.error = "the network module cannot be loaded (" + result.error + ")";
    }
    return result;
  }();
  return loaded;
}

// `transfer` on the loaded module, or a transport failure with the reason it
// cannot be loaded.
template <typename Transfer>
CurlResult onModule(Transfer transfer) {
  const LoadedCurl& loaded = curlModule();
  if (!loaded.module) {
    CurlResult result;
    result.error = loaded.error;
    return result;
  }
  return transfer(*loaded.module);
}

}  // namespace

CurlResult curlGet(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort,
                   std::uint64_t maxBytes) {
  return onModule([&](const auto& module) { return module.get(url, limits, abort, maxBytes); });
}

CurlResult curlGetToFile(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort, int fd,
                         std::uint64_t maxBytes) {
  return onModule([&](const auto& module) { return module.getToFile(url, limits, abort, fd, maxBytes); });
}

}  // namespace tessavo
