#include "sync/catalogue_client.h"

#include <cassert>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "route/path_pieces.h"
#include "sync/curl_get.h"

namespace tessavo {
namespace {

// The 14 ASCII characters that the asynchronous request encodes.
constexpr std::string_view kEncodedAscii = "`#%^{}\"[]|\\<> ";

std::atomic<bool> g_missingBaseUrlLogged{false};

void logMissingBaseUrlOnce() {
  if (!g_missingBaseUrlLogged.exchange(true)) {
    logLine("No catalogue server set (catalogue_url / TESSAVO_CATALOGUE_URL): server requests fail");
  }
}

constexpr long kHttpOk = 200;

// Mode of a reply file once complete, like any stored file.
constexpr unsigned kReplyFileMode = 0644;

// The error of a reply that passed the cap `maxBytes` of the setting `setting`.
std::string tooLargeError(std::uint64_t maxBytes, const char* setting) {
  return "the reply is longer than " + std::to_string(maxBytes) + " bytes (" + setting + "); it is dropped";
}

// The transport error of a download whose reply has no file to go to.
constexpr const char* kNoReplyFileError = "no file for the reply can be created in the data folder";

// What one asynchronous transfer brought: the result and, for a download, its file.
struct Transfer {
  CurlResult result;
  std::shared_ptr<ReplyFile> file;
};

// Removes the reply files a killed process left in `folder`. A client runs
// one transfer at a time, and the service has one client, so none of them is
// in use.
void removeStaleReplyFiles(const std::string& folder) {
  const std::string_view prefix = kReplyFilePrefix;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code statusError;
    if (!name.starts_with(prefix) || !std::filesystem::is_regular_file(it->symlink_status(statusError))) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError))
      logFormat("Removed \"%s\" left by an earlier download", name.c_str());
  }
}

// A download: the body goes to a new reply file in the product data folder.
Transfer downloadToFile(const std::string& url, const CurlLimits& limits, const std::atomic<bool>* abort,
                        std::uint64_t maxBytes, const std::optional<std::string>& folder) {
  Transfer transfer;
  std::error_code ec;
  if (folder) std::filesystem::create_directories(*folder, ec);
  if (!folder || ec) {
    transfer.result.error = kNoReplyFileError;
    return transfer;
  }
  removeStaleReplyFiles(*folder);
  Result<ReplyFile> created = ReplyFile::create(*folder);
  if (!created.ok()) {
    diagnosticLine(created.status().message());
    transfer.result.error = kNoReplyFileError;
    return transfer;
  }
  ReplyFile& file = *created;
  transfer.result = curlGetToFile(url, limits, abort, file.fd(), maxBytes);
  file.setSize(transfer.result.bodyBytes);
  // An error page is not the file asked for: the download fails and nothing of it stays.
  if (transfer.result.transportOk && transfer.result.status != kHttpOk) {
    transfer.result.transportOk = false;
    transfer.result.error = "the server answered with HTTP status " + std::to_string(transfer.result.status);
  }
  if (transfer.result.transportOk) {
    if (const Status finished = file.finishWriting(kReplyFileMode); !finished.ok()) {
      diagnosticLine(finished.message());
      transfer.result.transportOk = false;
      transfer.result.error = "the reply file cannot be written";
    }
  }
  if (transfer.result.transportOk) transfer.file = std::make_shared<ReplyFile>(std::move(file));
  return transfer;
}

}  // namespace

bool isDownloadAccess(int32_t accessType) {
  return accessType == access_type::kMaterialGroup || accessType == access_type::kGenericGroup ||
         accessType == access_type::kTemplateFile;
}

CatalogueClient::CatalogueClient(MainLoop& mainLoop, const Settings& settings, const Folders& folders)
    : mainLoop_(mainLoop),
      settings_(settings),
      dataFolder_(productDataFolderIn(folders)),
      state_(std::make_shared<State>()),
      transfers_("net-access") {}

CatalogueClient::~CatalogueClient() {
  state_->stopping = true;
  state_->delegate = nullptr;
  // transfers_ is destroyed first (declared last): it joins its thread once
  // the transfer under way has seen `stopping`.
}

void CatalogueClient::setDelegate(CatalogueClientDelegate* delegate) { state_->delegate = delegate; }

CatalogueClientDelegate* CatalogueClient::delegate() const { return state_->delegate.load(); }

std::optional<std::string> CatalogueClient::serverUrl(const std::string& path) const {
  auto base = settings_.get(kSettingCatalogueUrl);
  if (!base || base->empty()) {
    logMissingBaseUrlOnce();
    return std::nullopt;
  }
  return *base + path;
}

std::string CatalogueClient::percentEncodeUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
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

void CatalogueClient::fetchTable(int32_t accessType, const std::string& path) {
  state_->accessType = accessType;
  startTransfer(serverUrl(path));
}

void CatalogueClient::fetchPaperPicture(const std::string& path) { fetchTable(access_type::kPaperPicture, path); }

void CatalogueClient::startDownload(int32_t accessType, const std::string& path) {
  state_->accessType = accessType;
  startTransfer(serverUrl(percentEncodedPath(path)), UrlForm::kEncoded);
}

void CatalogueClient::downloadMaterialGroup(const std::string& path) {
  startDownload(access_type::kMaterialGroup, path);
}

void CatalogueClient::downloadGenericGroup(const std::string& path) { startDownload(access_type::kGenericGroup, path); }

void CatalogueClient::downloadTemplate(const std::string& path) { startDownload(access_type::kTemplateFile, path); }

void CatalogueClient::startRequest(const std::string& url) { startTransfer(url); }

void CatalogueClient::startTransfer(std::optional<std::string> url, UrlForm form) {
  if (url && form == UrlForm::kToEncode) url = percentEncodeUrl(*url);
  const CurlLimits limits{limits_.connect, limits_.asyncStall, limits_.asyncTotal};
  const bool toFile = isDownloadAccess(state_->accessType.load());
  const NumberSetting& cap = toFile ? kDownloadMaxBytes : kReplyMaxBytes;
  const char* capSetting = cap.key;
  const std::uint64_t maxBytes = settings_.number(cap);
  transfers_.post([state = state_, loop = &mainLoop_, limits, toFile, capSetting, maxBytes, folder = dataFolder_,
                   url = std::move(url)] {
    Transfer transfer;
    if (!url) {
      transfer.result.error = "no catalogue server set";
    } else if (toFile) {
      transfer = downloadToFile(*url, limits, &state->stopping, maxBytes, folder);
    } else {
      transfer.result = curlGet(*url, limits, &state->stopping, maxBytes);
    }
    if (transfer.result.tooLarge) transfer.result.error = tooLargeError(maxBytes, capSetting);
    if (state->stopping) return;
    if (!transfer.result.transportOk) logLine("Catalogue server request failed: " + transfer.result.error);
    loop->post([state, transfer = std::move(transfer)] {
      // The owner and the access type are those of the moment of completion.
      CatalogueClientDelegate* owner = state->delegate.load();
      if (!owner) return;
      const int32_t type = state->accessType.load();
      if (!transfer.result.transportOk) {
        owner->onTransportFailure(type, -1);
      } else if (transfer.file) {
        owner->onReplyFile(type, *transfer.file);
      } else {
        owner->onReply(type, transfer.result.body);
      }
    });
  });
}

std::optional<std::string> CatalogueClient::startRequestSync(const std::string& url) const {
  const CurlLimits limits{limits_.connect, std::chrono::milliseconds(0), limits_.syncTotal};
  const std::uint64_t maxBytes = settings_.number(kReplyMaxBytes);
  CurlResult result = curlGet(url, limits, &state_->stopping, maxBytes);
  if (result.tooLarge) result.error = tooLargeError(maxBytes, kSettingReplyMaxBytes);
  if (!result.transportOk) {
    logLine("Catalogue server fetch failed: " + result.error);
    return std::nullopt;
  }
  if (result.status != 200) return std::nullopt;
  if (!isValidUtf8(result.body)) return std::nullopt;
  return std::move(result.body);
}

}  // namespace tessavo
