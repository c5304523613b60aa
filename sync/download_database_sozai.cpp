// The downloader's material and template downloads: queue building on the
// connection queue (or on the update's worker for a request kept during a
// catalogue update), the download worker, and the storing and unpacking of
// each fetched item on the main loop.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "pictures/pict_group_sub_level_infos.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "sync/download_database.h"
#include "sync/sozai_queue.h"
#include "sync/sozai_run.h"
#include "sync/zip_unpacker.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using Queue = std::vector<std::string>;

// The local sub-level list of PictGroupSubLevelInfos (the default SubLevelLister).
std::string localSubLevelList(const std::string& condition) { return PictGroupSubLevelInfos().list(condition); }

// The value of `key` in `record`, or "" when it has none.
std::string fieldOf(const Record& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : it->second;
}

// Appends `item` unless it would lead outside the product data folder.
void enqueue(Queue& queue, const std::string& item) {
  if (!isSafeQueueItem(item)) {
    logFormat("Download item \"%s\" leads outside the data folder; skipped", item.c_str());
    return;
  }
  queue.push_back(item);
}

// Blocking fetch of a server list: base URL + `path` + `argument` (encoded as a query value).
std::optional<std::string> fetchList(DownloadDataBase& db, const char* path, const std::string& argument,
                                     bool logResult) {
  const auto url = networkAccess::serverUrl(path + encodeQueryValue(argument));
  std::optional<std::string> result = url ? db.client().startRequestSync(*url) : std::nullopt;
  if (logResult) logFormat("res = %s", describeText(result).c_str());
  return result;
}

// Kind 0: download everything. Nothing is defined to download.
void downLoadALL() { logLine("downLoadALL: nothing to download"); }

// Kind 1: the generic material of level `level`, each picture followed by its
// sozai4_S twin. The picture list is not emptied between sub-levels, so the
// pictures of earlier sub-levels are queued again after each later one.
bool downLoadHanyo(DownloadDataBase& db, const std::string& level, Queue& queue) {
  const auto levels = fetchList(db, kGenericLevelListPath, level, true);
  if (!levels || levels->empty()) return false;
  db.readFeed(*levels);
  logFormat("pictGenricImageListArr = %s", describeRecords(db.lists()[FeedList::kPictGenricImage]).c_str());
  // A copy: the picture lists read below must not add sub-levels to visit.
  const RecordList subLevels = db.lists()[FeedList::kPictGenricImage];
  for (const Record& subLevel : subLevels) {
    const std::string slevel = fieldOf(subLevel, "slevel");
    if (slevel.empty()) continue;
    if (const auto pictures = fetchList(db, kGenericImagesPath, slevel, false)) db.readFeed(*pictures);
    const RecordList& pictureList = db.lists()[FeedList::kPictInfoImage];
    logFormat("pictInfoImageListArr=%s", describeRecords(pictureList).c_str());
    for (const Record& picture : pictureList) {
      const std::string url = fieldOf(picture, "imageUrl");
      if (url.empty()) continue;
      enqueue(queue, url);
      enqueue(queue, sozaiTwin(url));
    }
  }
  return true;
}

// Kind 2: the archives of material folder `folder`, or, when it is empty, of
// every sub-level group of top-level group `topLevelId` that names a folder.
bool downLoadMaterial(DownloadDataBase& db, const std::string& folder, const std::string& topLevelId,
                      Queue& queue) {
  if (!folder.empty()) {
    enqueue(queue, materialArchiveItem(folder, false));
    enqueue(queue, materialArchiveItem(folder, true));
    return true;
  }
  const SubLevelLister& lister = db.sozai().subLevelList;
  db.readFeed((lister ? lister : localSubLevelList)(kTopLevelCondition + topLevelId));
  for (const Record& group : db.lists()[FeedList::kPictSubLevelImage]) {
    const std::string groupFolder = fieldOf(group, "folder");
    if (groupFolder.empty()) continue;
    enqueue(queue, materialArchiveItem(groupFolder, false));
    enqueue(queue, materialArchiveItem(groupFolder, true));
  }
  return true;
}

// Kind 3: the background archives of level `level`, without twins.
bool downLoadBackImage(DownloadDataBase& db, const std::string& level, Queue& queue) {
  const auto list = fetchList(db, kBackImagesPath, level, true);
  if (!list || list->empty()) return false;
  db.readFeed(*list);
  const RecordList& pictures = db.lists()[FeedList::kPictInfoImage];
  logFormat("pictInfoImageListArr=%s", describeRecords(pictures).c_str());
  for (const Record& picture : pictures) {
    const std::string url = fieldOf(picture, "imageUrl");
    if (!url.empty()) enqueue(queue, url);
  }
  return true;
}

// Releases the run guard once per run, from whichever thread gets here first.
void releaseRun(DownloadDataBase& db, SozaiRun& run) {
  if (!run.guardHeld.exchange(false)) return;
  logLine("Download run finished");
  db.endDownloadRun();
}

// Fetch of one item by kind: 2 material group (19), 99 template file (23),
// every other kind generic material (20).
bool startItemFetch(networkAccess& client, int64_t kind, const std::string& item) {
  if (kind == download_kind::kMaterial) return client.download_MaterialGroupData(item);
  if (kind == download_kind::kTemplate) return client.download_templateData(item);
  return client.download_GenericGroupData(item);
}

// The download loop (downloadRunLoop), on the download worker: waits while an
// item is under way, polling; fetches the head item; ends on an empty queue.
void downloadRunLoop(DownloadDataBase& db, SozaiRun& run) {
  const int64_t kind = run.runKind.load();
  for (;;) {
    if (!db.pollWhile([&run] { return run.downFlag.load(); })) return;  // the downloader is going
    const std::optional<std::string> item = run.head();
    if (!item) break;
    run.downFlag = true;
    db.client().setDelegate(&db);
    if (!startItemFetch(db.client(), kind, *item)) {
      logFormat("Download item \"%s\" could not be requested; skipped", item->c_str());
      run.popHead();
      run.downFlag = false;
    }
  }
  releaseRun(db, run);
}

// Starts the download worker (down_load_sozai) over `queue` for `kind`. The
// caller holds the run guard; it is released here when nothing is to be
// fetched, else as soon as the queue is empty (releaseRun).
void down_load_sozai(DownloadDataBase& db, int64_t kind, Queue& queue) {
  SozaiRun& run = db.sozai();
  if (run.worker.joinable()) run.worker.join();  // the last run's worker, already past its end
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.queue.assign(queue.begin(), queue.end());
    run.length = static_cast<int64_t>(run.queue.size());
  }
  queue.clear();
  run.runKind = kind;
  run.downFlag = false;
  if (run.length == 0) {
    db.endDownloadRun();
    return;
  }
  run.guardHeld = true;  // only now: the last run's worker has ended and cannot release this one
  try {
    run.worker = std::thread(downloadRunLoop, std::ref(db), std::ref(run));
  } catch (const std::system_error& e) {
    logFormat("Download worker could not start: %s", e.what());
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      run.queue.clear();
      run.length = 0;
    }
    releaseRun(db, run);
  }
}

// Moves the fetched reply of `item` to its place and, for archives, unpacks
// it beside it and removes the archive. An archive that cannot be unpacked is
// removed too. Failures are logged; the run goes on either way.
void storeItem(const std::string& item, ReplyFile& reply, int64_t kind) {
  const auto dataFolder = productDataFolder();
  if (!dataFolder) {
    logFormat("Download item \"%s\" not stored: no data folder", item.c_str());
    return;
  }
  const std::string target = *dataFolder + item;
  const std::string folder = target.substr(0, target.rfind('/'));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !reply.moveTo(target)) {
    logFormat("Download item \"%s\" could not be stored", item.c_str());
    return;
  }
  if (kind == download_kind::kTemplate) return;
  const UnpackReport report = unpackArchive(target, folder);
  if (report.ok()) {
    logLine("解凍完了");
    logFormat("path=%s", target.c_str());
  } else {
    logFormat("Download item \"%s\": %s; its file is removed", item.c_str(), unpackOutcomeText(report.outcome));
  }
  fs::remove(target, ec);
}

}  // namespace

SozaiRun* DownloadDataBase::createSozaiRun(DownloadDataBase& /*owner*/) { return new SozaiRun; }

void SozaiRunDeleter::operator()(SozaiRun* run) const {
  if (run->worker.joinable()) run->worker.join();
  delete run;
}

void DownloadDataBase::setSoziDownLoadType(int64_t type) { sozai_->requestedKind = type; }

void DownloadDataBase::startSozaiDownLoad(const std::string& value, const std::string& fId) {
  const int64_t kind = sozai_->requestedKind.load();
  if (kind == download_kind::kAll) {
    downLoadALL();
    return;
  }
  if (kind != download_kind::kGeneric && kind != download_kind::kMaterial && kind != download_kind::kBackImage) {
    return;  // 99 (the template download fills its queue itself) and unknown kinds
  }
  if (beginOrKeepDownloadRun(KeptDownload{kind, value, fId, std::nullopt}) != DownloadStart::kStarted) return;
  runSozaiDownLoad(kind, value, fId);
}

void DownloadDataBase::runSozaiDownLoad(int64_t kind, const std::string& value, const std::string& fId) {
  Queue& queue = lists_.downSozaiArr;
  queue.clear();
  bool start = false;
  try {
    if (kind == download_kind::kGeneric) start = downLoadHanyo(*this, fId, queue);
    if (kind == download_kind::kMaterial) start = downLoadMaterial(*this, value, fId, queue);
    if (kind == download_kind::kBackImage) start = downLoadBackImage(*this, fId, queue);
  } catch (const std::exception& e) {
    logFormat("Material download could not be prepared: %s", e.what());
    queue.clear();
    start = false;
  }
  if (!start) {
    endDownloadRun();
    return;
  }
  down_load_sozai(*this, kind, queue);
}

int64_t DownloadDataBase::getSoziDownLoadCount() {
  // The flag first: once it reads clear, the kept request's queue length is in place.
  const bool waiting = keptWaiting_.load();
  const int64_t length = sozai_->length.load();
  return waiting ? std::max<int64_t>(length, 1) : length;
}

void DownloadDataBase::startTemplateDownLoad(const std::optional<std::string>& partsNo) {
  if (!partsNo) {
    logLine("Template download without a part number; nothing started");
    return;
  }
  const KeptDownload request{download_kind::kTemplate, "", "", partsNo};
  if (beginOrKeepDownloadRun(request) != DownloadStart::kStarted) return;
  runTemplateDownLoad(*partsNo);
}

void DownloadDataBase::runTemplateDownLoad(const std::string& partsNo) {
  Queue& queue = lists_.downSozaiArr;
  queue.clear();
  try {
    const auto list = fetchList(*this, kTemplateListPath, partsNo, true);
    if (!list || list->empty()) {
      endDownloadRun();
      return;
    }
    readFeed(*list);
    const RecordList& templates = lists_[FeedList::kTemplate];
    logFormat("templateListArr=%s", describeRecords(templates).c_str());
    for (const Record& templ : templates) {
      for (const char* key : {"thumbnailUrl", "templateUrl"}) {
        const std::string url = fieldOf(templ, key);
        if (url.empty()) continue;
        if (const auto item = templateItem(url)) {
          enqueue(queue, *item);
        } else {
          logFormat("Template %s \"%s\" names no file; skipped", key, url.c_str());
        }
      }
    }
  } catch (const std::exception& e) {
    logFormat("Template download could not be prepared: %s", e.what());
    queue.clear();
    endDownloadRun();
    return;
  }
  down_load_sozai(*this, download_kind::kTemplate, queue);
}

void DownloadDataBase::resultDowonloadSozai(ReplyFile& reply) {
  SozaiRun& run = *sozai_;
  const std::optional<std::string> item = run.head();
  if (runState() != RunState::kDownloadRun || !item || !run.downFlag) {
    logLine("Download reply outside a download run ignored");
    return;
  }
  try {
    storeItem(*item, reply, run.runKind.load());
  } catch (const std::exception& e) {
    logFormat("Download item \"%s\" could not be stored: %s", item->c_str(), e.what());
  }
  // The head goes before the flag clears, so the worker never fetches it twice.
  run.popHead();
  run.downFlag = false;
  if (run.length == 0) releaseRun(*this, run);
}

void DownloadDataBase::downloadFailed(int32_t /*accessType*/) {
  SozaiRun& run = *sozai_;
  const std::optional<std::string> item = run.head();
  if (runState() != RunState::kDownloadRun || !item || !run.downFlag) return;
  logFormat("Download item \"%s\" could not be fetched; skipped", item->c_str());
  run.popHead();
  run.downFlag = false;
  if (run.length == 0) releaseRun(*this, run);
}

}  // namespace tessavo
