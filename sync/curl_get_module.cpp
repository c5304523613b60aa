// The libcurl module: see sync/curl_get_module.h.
#include "sync/curl_get_module.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <limits>
#include <memory>

namespace tessavo {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Where curlGet collects the body, and how much it may hold.
struct MemorySink {
  std::uint64_t maxBytes;
  std::string body{};
  bool tooLarge = false;
};

// A short count (0) makes libcurl end the transfer with a write error.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<MemorySink*>(user);
  const size_t total = size * count;
  if (total > sink->maxBytes - sink->body.size()) {
    sink->tooLarge = true;
    return 0;
  }
  try {
    sink->body.append(data, total);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return total;
}

// Where curlGetToFile writes the body, and how much it may write.
struct FileSink {
  int fd;
  std::uint64_t maxBytes;
  std::uint64_t written = 0;
  bool tooLarge = false;
};

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t total = size * count;
  if (total > sink->maxBytes - sink->written) {
    sink->tooLarge = true;
    return 0;
  }
  for (size_t done = 0; done < total;) {
    const ssize_t n = ::write(sink->fd, data + done, total - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  sink->written += total;
  return total;
}

int checkAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

// Sets up and runs one GET whose body goes to `write` with `writeData`; a
// body announced longer than `maxBytes` is refused before it arrives
// (tooLarge), a longer one that arrives is `write`'s to stop.
CurlResult perform(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort,
                   curl_write_callback write, void* writeData, std::uint64_t maxBytes) {
  assert(maxBytes > 0);
  CurlResult result;
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    result.error = "curl_easy_init failed";
    return result;
  }
  CURL* h = easy.get();
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The URL goes out as given: libcurl would otherwise squash "/./" and "/../" segments.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, writeData);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::uint64_t>(
                       maxBytes, static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))));
  if (limits.connect.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  if (limits.total.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  if (limits.stall.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts the stall in whole seconds; round up.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.stall.count() + 999) / 1000));
  }
  if (abort) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, abort);
  }
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    result.tooLarge = code == CURLE_FILESIZE_EXCEEDED;
    return result;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  result.transportOk = true;
  return result;
}

CurlResult get(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort,
               std::uint64_t maxBytes) {
  MemorySink sink{maxBytes};
  CurlResult result = perform(url, limits, abort, appendBody, &sink, maxBytes);
  if (sink.tooLarge) {
    result.transportOk = false;
    result.tooLarge = true;
  }
  if (result.transportOk) result.body = std::move(sink.body);
  return result;
}

CurlResult getToFile(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort, int fd,
                     std::uint64_t maxBytes) {
  assert(fd >= 0);
  FileSink sink{fd, maxBytes};
  CurlResult result = perform(url, limits, abort, writeToFile, &sink, maxBytes);
  result.bodyBytes = sink.written;
  if (sink.tooLarge) {
    result.transportOk = false;
    result.tooLarge = true;
  }
  return result;
}

constexpr CurlGetModule kModule{kCurlGetModuleVersion, get, getToFile};

}  // namespace
}  // namespace tessavo

extern "C" __attribute__((visibility("default"))) const tessavo::CurlGetModule* tessavo_curl_get_module() {
  // libcurl's global state, set up once for the life of the process.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready ? &tessavo::kModule : nullptr;
}
