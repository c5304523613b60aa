// The catalogue server client.
//
// CatalogueClient is the only part of the service that talks to the catalogue
// server, over libcurl. It offers an asynchronous GET whose outcome reaches
// the owner (CatalogueClientDelegate) on the main loop, tagged with the access
// type the owner chose, and a blocking GET (startRequestSync). It does not
// parse, store or retry anything. The base URL is the `catalogue_url`
// setting (environment TESSAVO_CATALOGUE_URL first); without one every server
// request fails at once as a transport failure, logged once per process.
//
// The replies of the downloads (access types 19, 20 and 23: archives and
// template files) are not held in memory: they are written, as they arrive,
// to a reply file in the product data folder (sync/curl_get_file.h), at most
// the `download_max_bytes` setting (kDefaultDownloadMaxBytes); a longer reply
// is a transport failure, logged, and its file removed. Reply files that a
// killed process left there are removed when the next download starts. Every
// other reply (table feeds, paper pictures, blocking fetches) is read into
// memory, at most the `reply_max_bytes` setting (kDefaultReplyMaxBytes); a
// longer one is ended as it passes the cap and is a transport failure, logged.
//
// One asynchronous request is in flight at a time: its owner waits for the
// callback before it starts the next. The transfers run on a thread of the
// client's own, one after another; the callbacks are posted to the main loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "platform/main_loop.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"
#include "store/catalogue_tables.h"
#include "sync/curl_get_file.h"

namespace tessavo {

// Receives the outcome of an asynchronous request, on the main loop.
class CatalogueClientDelegate {
 public:
  virtual ~CatalogueClientDelegate() = default;
  // The exchange completed (whatever the HTTP status) with `data` as body.
  virtual void onReply(int32_t accessType, const std::string& data) = 0;
  // The exchange of a download (isDownloadAccess) completed, whatever the
  // HTTP status, with its body in `reply`; the owner may move the file to its
  // place, else it is removed once the call returns.
  virtual void onReplyFile(int32_t accessType, ReplyFile& reply) = 0;
  // The exchange failed at the transport level; `code` is always -1.
  virtual void onTransportFailure(int32_t accessType, int code) = 0;
};

// Access types: the tag an owner gives an asynchronous request.
namespace access_type {
// kFirstTable..kLastTable: the feed of the table at that position of the update pass.
inline constexpr int32_t kFirstTable = 0;
inline constexpr int32_t kLastTable = static_cast<int32_t>(kUpdateTableCount) - 1;
inline constexpr int32_t kPaperPicture = 18;
inline constexpr int32_t kMaterialGroup = 19;
inline constexpr int32_t kGenericGroup = 20;
inline constexpr int32_t kTemplateFile = 23;
}  // namespace access_type

// True for the access types whose replies go to a reply file: 19, 20 and 23.
bool isDownloadAccess(int32_t accessType);

// Key of the catalogue server's base URL setting.
inline constexpr const char* kSettingCatalogueUrl = "catalogue_url";

// Default of the `download_max_bytes` setting: the longest download reply.
inline constexpr std::uint64_t kDefaultDownloadMaxBytes = 2ULL << 30;  // 2 GiB
inline constexpr const char* kSettingDownloadMaxBytes = "download_max_bytes";
inline constexpr NumberSetting kDownloadMaxBytes{kSettingDownloadMaxBytes, kDefaultDownloadMaxBytes, kNoSettingCeiling};

// Default of the `reply_max_bytes` setting: the longest reply read into
// memory. The largest such reply is the paper table feed: about 1.7 KB a
// record without picture names (bench/update_pass_bench.cpp: 20,000 records
// are 33.6 MB) and 1.9 KB with them (tests/fixtures/catalogue/paper_infos),
// so 20,000 records come to under 40 MB. 256 MiB holds some 140,000 such
// records, seven times that catalogue; a paper picture (one image of a sheet)
// is far smaller. A reply of that size is still one the process can hold
// while it is parsed.
inline constexpr std::uint64_t kDefaultReplyMaxBytes = 256ULL << 20;  // 256 MiB
inline constexpr const char* kSettingReplyMaxBytes = "reply_max_bytes";
inline constexpr NumberSetting kReplyMaxBytes{kSettingReplyMaxBytes, kDefaultReplyMaxBytes, kNoSettingCeiling};

// Time limits of the transfers. A dead or silent catalogue server must not
// stall an update pass or hold the connection queue for minutes.
struct NetworkLimits {
  // Longest wait for the TCP connection.
  std::chrono::milliseconds connect{5000};
  // An asynchronous transfer is given up when fewer than one byte arrives
  // for this long (covers a peer that accepts and never answers) ...
  std::chrono::milliseconds asyncStall{20000};
  // ... or when the whole transfer takes longer (archives can be large).
  std::chrono::milliseconds asyncTotal{600000};
  // A blocking fetch holds its caller (often the connection queue): whole
  // exchange at most this long.
  std::chrono::milliseconds syncTotal{15000};
};

class CatalogueClient {
 public:
  // A client with its own transfer thread that reads its server and reply
  // cap from `settings`, delivers its callbacks on `mainLoop` (both must
  // outlive it) and keeps what it fetches in the product data folder of
  // `folders`. main()'s ServiceContext owns the service's one; tests make
  // their own.
  CatalogueClient(MainLoop& mainLoop, const Settings& settings, const Folders& folders);
  // Aborts a transfer under way and joins the transfer thread; callbacks not
  // yet delivered are dropped.
  ~CatalogueClient();
  CatalogueClient(const CatalogueClient&) = delete;
  CatalogueClient& operator=(const CatalogueClient&) = delete;

  // The product data folder: download replies are written there, and what
  // the client's owners fetch is stored below it. Absent without folders.
  const std::optional<std::string>& dataFolder() const { return dataFolder_; }

  // Aborts the transfer under way and every later one at once, blocking
  // fetches too, and delivers no more callbacks: the service is stopping.
  // Any thread.
  void stopTransfers() { state_->stopping = true; }

  // The owner that receives the callbacks (non-owning; none = nothing called).
  // Any thread.
  void setDelegate(CatalogueClientDelegate* delegate);
  CatalogueClientDelegate* delegate() const;

  // The asynchronous requests below cannot fail at their start: every
  // failure, a missing base URL too, reaches the delegate as a transport
  // failure. Any thread.

  // Stores `accessType` and starts an asynchronous request for base URL + `path`.
  void fetchTable(int32_t accessType, const std::string& path);
  // Access type 18 and an asynchronous request for base URL + `path`.
  void fetchPaperPicture(const std::string& path);
  // Access type 19 / 20 / 23 and an asynchronous download of base URL +
  // `path`, a decoded path that is percent-encoded exactly once
  // (percentEncodedPath). A reply whose status is not 200 fails like a lost
  // connection: nothing of it is kept.
  void downloadMaterialGroup(const std::string& path);
  void downloadGenericGroup(const std::string& path);
  void downloadTemplate(const std::string& path);

  // Starts an asynchronous request for `url` (percent-encoded first, see
  // percentEncodeUrl) with the stored access type; the outcome arrives
  // through the delegate.
  void startRequest(const std::string& url);

  // Blocking GET of `url`, used unchanged, its reply capped by
  // `reply_max_bytes`. Returns the body when the status is 200 and the body
  // is UTF-8; nothing on any failure (a transport failure is logged). Any
  // thread; touches no state of the client.
  std::optional<std::string> startRequestSync(const std::string& url) const;

  // The base URL (`catalogue_url`) joined with `path` as plain text; absent
  // (logged once per process) when no base URL is set.
  std::optional<std::string> serverUrl(const std::string& path) const;

  // The URL encoding of asynchronous requests: every byte outside 7-bit ASCII
  // and each of ` # % ^ { } " [ ] | \ < > and space becomes %XX (upper-case).
  static std::string percentEncodeUrl(std::string_view url);

  // The access type of the request most recently started.
  int32_t accessType() const { return state_->accessType.load(); }

  // Time limits of later transfers (tests shorten them). Not thread-safe
  // against transfers under way: set before use.
  void setLimits(const NetworkLimits& limits) { limits_ = limits; }
  const NetworkLimits& limits() const { return limits_; }

 private:
  // What a posted callback needs; outlives the client when a callback is late.
  struct State {
    std::atomic<int32_t> accessType{0};
    std::atomic<CatalogueClientDelegate*> delegate{nullptr};
    std::atomic<bool> stopping{false};
  };

  // Whether a transfer's URL is still to be encoded (percentEncodeUrl).
  enum class UrlForm { kToEncode, kEncoded };

  void startDownload(int32_t accessType, const std::string& path);
  void startTransfer(std::optional<std::string> url, UrlForm form = UrlForm::kToEncode);

  MainLoop& mainLoop_;
  const Settings& settings_;
  const std::optional<std::string> dataFolder_;
  std::shared_ptr<State> state_;
  NetworkLimits limits_;
  SerialQueue transfers_;
};

}  // namespace tessavo
