#include "sync/download_database.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "store/database_bracket.h"
#include "sync/paper_pictures.h"
#include "sync/sozai_queue.h"
#include "sync/table_importers.h"

namespace tessavo {

const UpdateTable kUpdateTables[kUpdateTableCount] = {
    {"kbn_infos", FeedList::kKbn},
    {"categories", FeedList::kData},
    {"paper_size_infos", FeedList::kPaperSize},
    {"paper_infos", FeedList::kPaperInfo},
    {"paper_group_infos", FeedList::kPaperGroup},
    {"pict_group_infos", FeedList::kPictGroup},
    {"generic_group_infos", FeedList::kGenericGroup},
    {"paper_relation2s", FeedList::kPaperRelation},
    {"template_infos", FeedList::kTemplate},
    {"pict_group_top_level_infos", FeedList::kPictGroupTopLevel},
    {"pict_group_sub_level_infos", FeedList::kPictGroupSubLevel},
};

namespace {

// Position of paper_infos in the pass.
constexpr size_t kPaperTablePosition = 3;
// The progress count's limit: 0 once the table position reaches it.
constexpr int64_t kProgressTableLimit = 10;
// Progress count while a check pass runs.
constexpr int64_t kCheckPassProgress = 1;
// Dates asked for when a table has no update_at, and for paper_infos while
// the product codes are missing.
constexpr const char* kFirstCatalogueDate = "2013-01-01 00:00:00";
constexpr const char* kJanCodeCatalogueDate = "2021-06-01 00:00:00";
constexpr const char* kPassEndLog = "---->>> DW Check END -----";

std::optional<std::string> dataFile(const char* name) {
  auto folder = productDataFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + name;
}

std::string currentDateText() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

// Table access types double as positions in the update pass, so this range check must come before
// the casts to size_t below.
bool isTableAccess(int32_t type) { return type >= access_type::kFirstTable && type <= access_type::kLastTable; }

}  // namespace

int64_t versionNumber(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return 0;
  std::string_view field = text.substr(eq + 1);
  field = field.substr(0, field.find('='));
  size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
    const int digit = field[i] - '0';
    if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;  // saturate
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

DownloadDataBase::DownloadDataBase(networkAccess& client)
    : client_(client), importer_(importCatalogueTable), sozai_(createSozaiRun(*this)) {}

DownloadDataBase::~DownloadDataBase() {
  {
    std::lock_guard<std::mutex> lock(workerMutex_);
    stopping_ = true;
  }
  workerWake_.notify_all();
  if (client_.delegate() == this) client_.setDelegate(nullptr);
  if (updateWorker_.joinable()) updateWorker_.join();
  // sozai_ goes next (declared last): its deleter ends the download worker.
}

DownloadDataBase& DownloadDataBase::getSingleton() {
  static DownloadDataBase* instance = new DownloadDataBase(networkAccess::getSingleton());  // never destroyed
  return *instance;
}

void DownloadDataBase::initArr() {
  lists_.clear();
  reader_.listsCleared();
  paperRecordCount_ = 0;
}

void DownloadDataBase::resetArr() { initArr(); }

bool DownloadDataBase::takeRun(RunState from, RunState to) {
  int expected = static_cast<int>(from);
  return run_.compare_exchange_strong(expected, static_cast<int>(to));
}

bool DownloadDataBase::tryBeginDownloadRun() {
  if (takeRun(RunState::kIdle, RunState::kDownloadRun)) return true;
  logLine("Download request ignored: a catalogue update or another download is under way");
  return false;
}

void DownloadDataBase::endDownloadRun() { takeRun(RunState::kDownloadRun, RunState::kIdle); }

DownloadStart DownloadDataBase::beginOrKeepDownloadRun(KeptDownload request) {
  // An update hands the guard on only under this lock (endUpdateRun), so a
  // request kept here is never left behind by an update that has just ended.
  std::lock_guard<std::mutex> lock(keptMutex_);
  for (;;) {
    if (takeRun(RunState::kIdle, RunState::kDownloadRun)) return DownloadStart::kStarted;
    const RunState state = runState();
    if (state == RunState::kIdle) continue;  // a download run ended meanwhile
    if (state == RunState::kDownloadRun) {
      logLine("Download request ignored: a catalogue update or another download is under way");
      return DownloadStart::kRefused;
    }
    logLine(kept_ ? "Download request kept in place of the one kept before; it starts when the catalogue update ends"
                  : "Download request kept; it starts when the catalogue update ends");
    kept_ = std::move(request);
    keptWaiting_ = true;
    return DownloadStart::kKept;
  }
}

std::optional<KeptDownload> DownloadDataBase::endUpdateRun() {
  std::lock_guard<std::mutex> lock(keptMutex_);
  if (!kept_) {
    run_ = static_cast<int>(RunState::kIdle);
    return std::nullopt;
  }
  // Straight from the update to the download run: no other request can take
  // the guard, or empty the lists, in between.
  run_ = static_cast<int>(RunState::kDownloadRun);
  std::optional<KeptDownload> request = std::move(kept_);
  kept_.reset();
  return request;  // keptWaiting_ stays set until its queue is built
}

void DownloadDataBase::startKeptDownload(const KeptDownload& request) {
  {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (stopping_) {  // the downloader is going: nothing more is started
      keptWaiting_ = false;
      return;
    }
  }
  logLine("Kept download request started after the catalogue update");
  initArr();  // skipped by the request's own initArr while the update used the lists
  if (request.kind == download_kind::kTemplate) {
    runTemplateDownLoad(request.partsNo.value_or(""));
  } else {
    runSozaiDownLoad(request.kind, request.value, request.fId);
  }
  std::lock_guard<std::mutex> lock(keptMutex_);
  if (!kept_) keptWaiting_ = false;  // a request kept by a later update still waits
}

bool DownloadDataBase::pollWhile(const std::function<bool()>& keepWaiting) {
  std::unique_lock<std::mutex> lock(workerMutex_);
  while (!stopping_ && keepWaiting()) {
    workerWake_.wait_for(lock, pollInterval_.load(), [this] { return stopping_; });
  }
  return !stopping_;
}

// ---------------------------------------------------------------- version

int DownloadDataBase::isDownLoadData() {
  auto localPath = dataFile(kLocalVersionFileName);
  std::optional<std::string> local = localPath ? readWholeFile(*localPath) : std::nullopt;
  logLine("string = " + local.value_or("(null)"));
  auto url = networkAccess::serverUrl(kServerVersionPath);
  std::optional<std::string> server = url ? client_.startRequestSync(*url) : std::nullopt;
  logLine("res = " + server.value_or("(null)"));
  const int64_t serverNumber = server ? versionNumber(*server) : 0;
  const int64_t localNumber = local ? versionNumber(*local) : 0;
  if (serverNumber <= localNumber) return 0;
  auto newPath = dataFile(kNewVersionFileName);
  bool written = false;
  std::lock_guard<std::mutex> lock(promotionMutex_);  // not while a pass puts a version in force
  if (newPath) {
    std::ofstream out(*newPath, std::ios::binary | std::ios::trunc);
    out << *server;
    out.close();
    written = static_cast<bool>(out);
  }
  logFormat("successful=%d", written ? 1 : 0);
  return 1;
}

void DownloadDataBase::promoteVersionIfDue(bool passEnded) {
  std::lock_guard<std::mutex> lock(promotionMutex_);
  if (!promotionPending_) return;
  if (tableFailed_) {
    if (passEnded) logLine("Catalogue version kept: a table of the update did not arrive");
    return;
  }
  promotionPending_ = false;
  auto newPath = dataFile(kNewVersionFileName);
  auto localPath = dataFile(kLocalVersionFileName);
  if (!newPath || !localPath) return;
  std::error_code ec;
  if (!std::filesystem::exists(*newPath, ec)) return;
  // Kept until the pass ends: the last table may still fail after this.
  replacedLocalVersion_ = readWholeFile(*localPath);
  // rename replaces the local file in one step.
  std::filesystem::rename(*newPath, *localPath, ec);
  if (ec) {
    logLine("Could not put the new catalogue version in force: " + ec.message());
    return;
  }
  promotedThisPass_ = true;
}

void DownloadDataBase::revertPromotion() {
  std::lock_guard<std::mutex> lock(promotionMutex_);
  if (!promotedThisPass_) return;
  promotedThisPass_ = false;
  auto newPath = dataFile(kNewVersionFileName);
  auto localPath = dataFile(kLocalVersionFileName);
  if (!newPath || !localPath) return;
  // The new version goes back to waiting, the earlier local version back in force.
  std::error_code ec;
  std::filesystem::rename(*localPath, *newPath, ec);
  if (replacedLocalVersion_) writeFileAtomically(*localPath, *replacedLocalVersion_);
  logLine("Catalogue version put back: a table of the update did not arrive");
}

int64_t DownloadDataBase::getDownLoadCount() {
  if (updateBase_) return kCheckPassProgress;
  const int64_t table = checkIndex_.load();
  const int64_t record = indexPaperPict_.load();
  logFormat("checkIndex=%ld indexPaperPict=%ld", static_cast<long>(table), static_cast<long>(record));
  if (table < kProgressTableLimit) return kProgressTableLimit - table + paperRecordCount_.load() - record;
  // Puts the new version in force when no table of this pass has failed
  // (should the last table still fail, the pass puts the old one back).
  if (!updateBase_) promoteVersionIfDue(false);
  return 0;
}

// ---------------------------------------------------------------- passes

void DownloadDataBase::chk_update_tables() {
  if (!takeRun(RunState::kIdle, RunState::kCheckPass)) {
    logLine("UPDATE_DB ignored: a catalogue update or a download is under way");
    return;
  }
  startPass(true);
}

void DownloadDataBase::update_tables() {
  if (!takeRun(RunState::kAwaitingUpdate, RunState::kUpdatePass) && !takeRun(RunState::kIdle, RunState::kUpdatePass)) {
    logLine("Update pass not started: another pass or a download is under way");
    return;
  }
  startPass(false);
}

void DownloadDataBase::startPass(bool checkPass) {
  if (updateWorker_.joinable()) {
    // The previous pass's worker has ended or is ending (the guard was free).
    if (updateWorker_.get_id() == std::this_thread::get_id()) {
      updateWorker_.detach();
    } else {
      updateWorker_.join();
    }
  }
  initArr();
  // Positions first, then the pass kind: a progress query between the two
  // stores must not see the update pass with the check pass's position 11
  // (that would read 0, "update finished", before the update has begun).
  checkIndex_ = 0;
  indexPaperPict_ = 0;
  indexSubPaperPict_ = 0;
  updateBase_ = checkPass;
  if (!checkPass) {
    std::lock_guard<std::mutex> lock(promotionMutex_);
    tableFailed_ = false;
    promotionPending_ = true;
    promotedThisPass_ = false;
    workNanos_ = 0;
    readNanos_ = 0;
  }
  updateWorker_ = std::thread([this, checkPass] { updateRunLoop(checkPass); });
}

std::string DownloadDataBase::tableDate(size_t position) {
  DatabaseBracket db;
  // The table name comes from the fixed table order, never from outside.
  auto newest = db.select(std::string("SELECT max(update_at) as update_at FROM ") + kUpdateTables[position].name);
  if (!newest || newest->empty()) return kFirstCatalogueDate;
  if (SQLite::getSingleton().isJanCode() && position == kPaperTablePosition) return kJanCodeCatalogueDate;
  return *newest;
}

void DownloadDataBase::updateRunLoop(bool checkPass) {
  startUpdateFlag_ = false;
  for (;;) {
    if (!pollWhile([this] { return startUpdateFlag_.load(); })) return;  // being destroyed
    const int64_t position = checkIndex_.load();
    if (position >= kUpdateTableCount) break;
    startUpdateFlag_ = true;
    const std::string date = tableDate(static_cast<size_t>(position));
    const std::string path = std::string("/") + kUpdateTables[position].name +
                             (checkPass ? "/chkUpdate?date=" : "/getUpdate?date=") + date;
    client_.setDelegate(this);
    client_.access_Update(static_cast<int32_t>(position), path);
  }
  if (!checkPass) {
    if (!Settings::shared().set(kSettingChangeDbDate, currentDateText())) logLine("Could not store CHANGE_DB_DATE");
    promoteVersionIfDue(true);
  }
  resetArr();
  logLine(kPassEndLog);
  DownloadDataBaseDelegate* owner = delegate_.load();
  if (checkPass && owner) {
    // The owner starts the update pass; the guard stays taken until then.
    run_ = static_cast<int>(RunState::kAwaitingUpdate);
    owner->resultCheckDownLoad(1);
    return;
  }
  const std::optional<KeptDownload> kept = endUpdateRun();
  if (!checkPass && owner) owner->resultCheckDownLoad(0);
  // Built here, like on the connection queue: blocking list fetches on a
  // worker, the download worker then started as for any request.
  if (kept) startKeptDownload(*kept);
}

// ---------------------------------------------------------------- replies

void DownloadDataBase::resultComplateString(int32_t accessType, const std::string& data) {
  if (isTableAccess(accessType)) {
    const RunState state = runState();
    if (state != RunState::kCheckPass && state != RunState::kUpdatePass) {
      logLine("Table reply outside a pass ignored");
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    checkIndex_.fetch_add(1);
    handleTableReply(static_cast<size_t>(accessType), data);
    workNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return;
  }
  switch (accessType) {
    case access_type::kPaperPicture: {
      const auto started = std::chrono::steady_clock::now();
      nextGetPaperPictData(&data);
      workNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
      return;
    }
    default:
      return;
  }
}

void DownloadDataBase::resultComplateFile(int32_t accessType, ReplyFile& reply) {
  if (isDownloadAccess(accessType)) resultDowonloadSozai(reply);
}

void DownloadDataBase::errorMessageNetwork(int32_t accessType, int /*code*/) {
  if (isTableAccess(accessType)) {
    const RunState state = runState();
    if (state != RunState::kCheckPass && state != RunState::kUpdatePass) return;
    logFormat("Table %s could not be fetched; skipped", kUpdateTables[accessType].name);
    if (!updateBase_) {
      tableFailed_ = true;
      revertPromotion();
    }
    checkIndex_.fetch_add(1);
    startUpdateFlag_ = false;
    return;
  }
  switch (accessType) {
    case access_type::kPaperPicture:
      logLine("Paper picture could not be fetched; skipped");
      nextGetPaperPictData(nullptr);
      return;
    case access_type::kMaterialGroup:
    case access_type::kGenericGroup:
    case access_type::kTemplateFile:
      downloadFailed(accessType);
      return;
    default:
      return;
  }
}

void DownloadDataBase::handleTableReply(size_t position, const std::string& data) {
  if (updateBase_) {
    startUpdateFlag_ = false;  // a check reply is not read
    return;
  }
  const auto readStarted = std::chrono::steady_clock::now();
  readFeed(data);
  readNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - readStarted).count();
  if (position == kPaperTablePosition) {
    paperRecordCount_ = static_cast<int64_t>(lists_[FeedList::kPaperInfo].size());
    indexPaperPict_ = -1;
    indexSubPaperPict_ = -1;
    emptyPictureFields_ = 0;
    nextGetPaperPictData(nullptr);  // the busy flag stays set until the last picture
    return;
  }
  importer_(position, lists_[kUpdateTables[position].list]);
  startUpdateFlag_ = false;
}

void DownloadDataBase::finishPaperTable() {
  if (emptyPictureFields_ > 0) {
    logFormat("Paper pictures: %ld empty picture fields skipped", static_cast<long>(emptyPictureFields_));
    emptyPictureFields_ = 0;
  }
  importer_(kPaperTablePosition, lists_[FeedList::kPaperInfo]);
  startUpdateFlag_ = false;
}

void DownloadDataBase::nextGetPaperPictData(const std::string* data) {
  const RecordList& papers = lists_[FeedList::kPaperInfo];
  int64_t record = indexPaperPict_.load();
  int64_t field = indexSubPaperPict_.load();
  if (data && record >= 0 && record < static_cast<int64_t>(papers.size()) && field >= 0 &&
      field < static_cast<int64_t>(kPaperPictureFieldCount)) {
    storePaperPicture(std::string(pictureFieldValue(papers[record], static_cast<size_t>(field))), *data);
  }
  for (;;) {
    if (field >= static_cast<int64_t>(kPaperPictureFieldCount) - 1) {
      field = 0;
      ++record;
    } else {
      ++field;
    }
    if (record == -1) record = 0;
    indexPaperPict_ = record;
    indexSubPaperPict_ = field;
    if (record >= static_cast<int64_t>(papers.size())) {
      finishPaperTable();
      return;
    }
    const Record& paper = papers[record];
    while (field < static_cast<int64_t>(kOptionalPictureFieldCount) &&
           !pictureFieldValue(paper, static_cast<size_t>(field)).starts_with("/")) {
      ++field;
    }
    indexSubPaperPict_ = field;
    const std::string_view value = pictureFieldValue(paper, static_cast<size_t>(field));
    if (value.empty()) {
      ++emptyPictureFields_;  // an always-fetched field without a path: nothing to fetch
      continue;
    }
    if (!fetchablePicturePath(value)) continue;  // logged; nothing to fetch or store
    client_.setDelegate(this);
    client_.download_PaperData(std::string(value));
    return;
  }
}

}  // namespace tessavo
