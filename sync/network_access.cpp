#include "sync/network_access.h"


#include "http/path_pieces.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/settings.h"
#include "sync/curl_get.h"

namespace tessavo {
namespace {

// The 14 ASCII characters that the asynchronous request encodes.
constexpr std::string_view kEncodedAscii = "`#%^{}\"[]|\\<> ";

std::atomic<bool> g_missingBaseUrlLogged{false};

void logMissingBaseUrlOnce() {
  // exchange() sets the flag and returns its old value in one step, so of several threads arriving
  // together one writes the line.
  if (!g_missingBaseUrlLogged.exchange(true)) {
    logLine("No catalogue server set (catalogue_url / TESSAVO_CATALOGUE_URL): server requests fail");
  }
}

}  // namespace

networkAccess::networkAccess() : state_(std::make_shared<State>()), transfers_("net-access") {}

networkAccess::~networkAccess() {
  // The flag lets the transfer under way end early and keeps its outcome from being posted;
  // clearing the delegate silences outcomes already waiting on the main loop.
  state_->stopping = true;
  state_->delegate = nullptr;
  // transfers_ is destroyed first (declared last): it joins its thread once
  // the transfer under way has seen `stopping`.
}

networkAccess& networkAccess::getSingleton() {
  static networkAccess* instance = new networkAccess();  // lives to the end of the process
  return *instance;
}

// Also affects requests already under way, because the delegate is read when their outcome is
// delivered.
void networkAccess::setDelegate(networkAccessDelegate* delegate) { state_->delegate = delegate; }

networkAccessDelegate* networkAccess::delegate() const { return state_->delegate.load(); }

std::optional<std::string> networkAccess::serverUrl(const std::string& path) {
  auto base = Settings::shared().get(kSettingCatalogueUrl);
  if (!base || base->empty()) {
    logMissingBaseUrlOnce();
    return std::nullopt;
  }
  return *base + path;
}

// A space (0x20) becomes "%20" and the bytes E3 81 82 become "%E3%81%82". The percent sign is
// encoded as well, so "%20" would turn into "%2520": pass a URL that is not encoded yet.
std::string networkAccess::percentEncodeUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    // Where char is signed, bytes from 0x80 up would be negative, fail the comparison below and
    // give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80 || kEncodedAscii.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

bool networkAccess::access_Update(int32_t accessType, const std::string& path) {
  // Stored first, because startTransfer() reads it to choose between file and memory. The result
  // is true even without a server URL; that failure reaches the delegate.
  state_->accessType = accessType;
  startTransfer(serverUrl(path));
  return true;
}

bool networkAccess::download_PaperData(const std::string& path) {
  return access_Update(access_type::kPaperPicture, path);
}

bool networkAccess::download_MaterialGroupData(const std::string& path) {
  return access_Update(access_type::kMaterialGroup, path);
}

bool networkAccess::download_GenericGroupData(const std::string& path) {
  return access_Update(access_type::kGenericGroup, path);
}

bool networkAccess::download_templateData(const std::string& path) {
  return access_Update(access_type::kTemplateFile, path);
}

bool networkAccess::startRequest(const std::string& url) {
  // The access type stays the one set by the last access_Update().
  startTransfer(url);
  return true;
}

void networkAccess::startTransfer(std::optional<std::string> url) {
  const CurlLimits limits{limits_.connect, limits_.asyncStall, limits_.asyncTotal};
  transfers_.post([state = state_, limits, url = std::move(url)] {
    CurlResult result;
    if (url) {
      result = curlGet(percentEncodeUrl(*url), limits, &state->stopping);
    } else {
      result.error = "no catalogue server set";
    }
    if (state->stopping) return;
    if (!result.transportOk) logLine("Catalogue server request failed: " + result.error);
    MainLoop::shared().post([state, result = std::move(result)] {
      // The owner and the access type are those of the moment of completion.
      networkAccessDelegate* owner = state->delegate.load();
      if (!owner) return;
      const int32_t type = state->accessType.load();
      if (result.transportOk) {
        owner->resultComplateString(type, result.body);
      } else {
        owner->errorMessageNetwork(type, -1);
      }
    });
  });
}

std::optional<std::string> networkAccess::startRequestSync(const std::string& url) const {
  const CurlLimits limits{limits_.connect, std::chrono::milliseconds(0), limits_.syncTotal};
  CurlResult result = curlGet(url, limits, &state_->stopping);
  if (!result.transportOk) {
    logLine("Catalogue server fetch failed: " + result.error);
    return std::nullopt;
  }
  if (result.status != 200) return std::nullopt;
  if (!isValidUtf8(result.body)) return std::nullopt;
  return std::move(result.body);
}

}  // namespace tessavo
