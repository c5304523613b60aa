#include "download/download_run.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "download/download_items.h"
#include "download/download_queues.h"
#include "platform/log.h"
#include "platform/status.h"
#include "zip/zip_unpacker.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// Fetch of one item by kind: 2 material group (19), 99 template file (23),
// every other kind generic material (20). Its outcome reaches the run
// through the client's delegate.
void startItemFetch(CatalogueClient& client, int64_t kind, const std::string& item) {
  if (kind == download_kind::kMaterial) {
    client.downloadMaterialGroup(item);
  } else if (kind == download_kind::kTemplate) {
    client.downloadTemplate(item);
  } else {
    client.downloadGenericGroup(item);
  }
}

// Removes the folders from `folder` up to (and with) `topmost` that are
// empty: those an item's failed store created and left without content.
void removeEmptyFolders(fs::path folder, const fs::path& topmost) {
  std::error_code ec;
  for (;;) {
    if (!fs::is_empty(folder, ec) || ec || !fs::remove(folder, ec)) return;
    if (folder == topmost || !folder.has_parent_path()) return;
    folder = folder.parent_path();
  }
}

// The first folder of `folder` and its parents that does not exist yet, or
// empty when every one exists.
fs::path firstMissingFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path missing;
  for (fs::path at = folder; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
    missing = at;
    if (at == at.parent_path()) break;
  }
  return missing;
}

// Moves the fetched reply of `item` to its place and, for archives, unpacks
// it beside it and removes the archive. An archive that cannot be unpacked is
// removed too, and so are the folders made for it that stay empty. Failures
// are logged; the run goes on either way. True when the item arrived.
bool storeItem(const std::string& item, ReplyFile& reply, int64_t kind, const UnpackLimits& limits,
               const std::optional<std::string>& dataFolder) {
  if (!dataFolder) {
    logFormat("Download item \"%s\" not stored: no data folder", item.c_str());
    return false;
  }
  const std::string target = *dataFolder + item;
  const std::string folder = target.substr(0, target.rfind('/'));
  const fs::path made = firstMissingFolder(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const Status moved =
      ec ? Status::ioError("Making the folder " + folder + " failed (" + ec.message() + ")") : reply.moveTo(target);
  if (!moved.ok()) {
    logFormat("Download item \"%s\" could not be stored", item.c_str());
    diagnosticLine(moved.message());
    if (!made.empty()) removeEmptyFolders(folder, made);
    return false;
  }
  if (kind == download_kind::kTemplate) return true;
  const UnpackReport report = unpackArchive(target, folder, limits);
  if (report.ok()) {
    logLine("解凍完了");
    logFormat("path=%s", target.c_str());
  } else {
    logFormat("Download item \"%s\": %s; its file is removed", item.c_str(), unpackOutcomeText(report.outcome));
  }
  fs::remove(target, ec);
  if (!report.ok() && !made.empty()) removeEmptyFolders(folder, made);
  return report.ok();
}

}  // namespace

DownloadRun::DownloadRun(CatalogueClient& client, CatalogueClientDelegate& replies, Catalogue& catalogue,
                         RunGuard& guard, const Settings& settings)
    : client_(client), replies_(replies), catalogue_(catalogue), guard_(guard), settings_(settings) {}

DownloadRun::~DownloadRun() {
  stop();
  if (worker_.joinable()) worker_.join();
}

void DownloadRun::stop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.signalAll();
}

void DownloadRun::setPollInterval(std::chrono::milliseconds interval) {
  MutexLock lock(mutex_);
  pollInterval_ = interval;
}

void DownloadRun::clearLists() {
  lists_.clear();
  reader_.listsCleared();
}

int64_t DownloadRun::count() {
  MutexLock lock(mutex_);
  return static_cast<int64_t>(queue_.size());
}

void DownloadRun::start(const DownloadRequest& request) {
  if (request.kind == download_kind::kAll) {
    logLine("downLoadALL: nothing to download");
    return;
  }
  if (request.kind != download_kind::kGeneric && request.kind != download_kind::kMaterial &&
      request.kind != download_kind::kBackImage && request.kind != download_kind::kTemplate) {
    return;
  }
  if (guard_.beginDownloadOrKeep(request) != DownloadStart::kStarted) return;
  build(request);
}

void DownloadRun::startKept(const DownloadRequest& request) {
  bool stopping = false;
  {
    MutexLock lock(mutex_);
    stopping = stopping_;
  }
  if (!stopping) {  // the owner is going: nothing more is started
    logLine("Kept download request started after the catalogue update");
    clearLists();
    build(request);
  }
  guard_.keptRequestBuilt();
}

void DownloadRun::build(const DownloadRequest& request) {
  std::vector<std::string> queue;
  if (!buildDownloadQueue(request, QueueSources{client_, catalogue_, lists_, reader_}, queue)) {
    guard_.endDownloadRun();
    return;
  }
  launch(request.kind, queue);
}

void DownloadRun::launch(int64_t kind, std::vector<std::string>& queue) {
  if (worker_.joinable()) worker_.join();  // the last run's worker, already past its end
  bool fetch = false;
  {
    MutexLock lock(mutex_);
    queue_.assign(queue.begin(), queue.end());
    kind_ = kind;
    fetching_ = false;
    arrived_ = 0;
    failed_ = 0;
    fetch = !queue_.empty();
    // Only once the last run's worker has ended, so that it cannot release this run.
    guardHeld_ = fetch;
  }
  queue.clear();
  if (!fetch) {
    guard_.endDownloadRun();
    return;
  }
  try {
    worker_ = std::thread([this] { runWorker(); });
  } catch (const std::system_error& e) {
    logFormat("Download worker could not start: %s", e.what());
    {
      MutexLock lock(mutex_);
      queue_.clear();
    }
    releaseGuard();
  }
}

void DownloadRun::runWorker() {
  for (;;) {
    std::string item;
    int64_t kind = 0;
    {
      MutexLock lock(mutex_);
      while (!stopping_ && fetching_) wake_.waitFor(mutex_, pollInterval_);
      if (stopping_) return;  // the owner is going
      if (queue_.empty()) break;
      item = queue_.front();
      kind = kind_;
      fetching_ = true;
    }
    client_.setDelegate(&replies_);
    startItemFetch(client_, kind, item);
  }
  releaseGuard();
}

void DownloadRun::releaseGuard() {
  int64_t arrived = 0;
  int64_t failed = 0;
  {
    MutexLock lock(mutex_);
    if (!guardHeld_) return;
    guardHeld_ = false;
    arrived = std::exchange(arrived_, 0);
    failed = std::exchange(failed_, 0);
  }
  logFormat("Download run finished: %lld of %lld items arrived, %lld failed", static_cast<long long>(arrived),
            static_cast<long long>(arrived + failed), static_cast<long long>(failed));
  guard_.endDownloadRun();
}

void DownloadRun::finishHead(bool arrived) {
  bool empty = false;
  {
    MutexLock lock(mutex_);
    if (arrived) {
      ++arrived_;
    } else {
      ++failed_;
    }
    // The head goes before the flag clears, so the worker never fetches it twice.
    if (!queue_.empty()) queue_.pop_front();
    fetching_ = false;
    empty = queue_.empty();
  }
  if (empty) releaseGuard();
}

void DownloadRun::onItemReply(ReplyFile& reply) {
  std::optional<std::string> item;
  int64_t kind = 0;
  {
    MutexLock lock(mutex_);
    if (!queue_.empty() && fetching_) item = queue_.front();
    kind = kind_;
  }
  if (guard_.state() != RunState::kDownloadRun || !item) {
    logLine("Download reply outside a download run ignored");
    return;
  }
  bool arrived = false;
  try {
    arrived = storeItem(*item, reply, kind, UnpackLimits::fromSettings(settings_), client_.dataFolder());
  } catch (const std::exception& e) {
    logFormat("Download item \"%s\" could not be stored: %s", item->c_str(), e.what());
  }
  finishHead(arrived);
}

void DownloadRun::onItemFailed() {
  std::optional<std::string> item;
  {
    MutexLock lock(mutex_);
    if (!queue_.empty() && fetching_) item = queue_.front();
  }
  if (guard_.state() != RunState::kDownloadRun || !item) return;
  logFormat("Download item \"%s\" could not be fetched; skipped", item->c_str());
  finishHead(false);
}

}  // namespace tessavo
