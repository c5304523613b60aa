#include "sync/catalogue_update.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <ctime>

#include "platform/disk_space.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/settings.h"
#include "store/catalogue.h"
#include "store/catalogue_database.h"
#include "store/table_dates.h"
#include "sync/paper_pictures.h"
#include "sync/table_importers.h"

namespace tessavo {

namespace {

// The tables of a pass, counted as the positions are.
constexpr int64_t kPassTables = static_cast<int64_t>(kUpdateTableCount);
// The progress count's limit: 0 once the table position reaches it (the last table's).
constexpr int64_t kProgressTableLimit = kPassTables - 1;
// Progress count while a check pass runs.
constexpr int64_t kCheckPassProgress = 1;
// Dates asked for when a table has no update_at, and for paper_infos while
// the product codes are missing.
constexpr const char* kFirstCatalogueDate = "2013-01-01 00:00:00";
constexpr const char* kJanCodeCatalogueDate = "2021-06-01 00:00:00";
constexpr const char* kPassEndLog = "---->>> DW Check END -----";

std::string currentDateText() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

}  // namespace

CatalogueUpdate::CatalogueUpdate(CatalogueClient& client, CatalogueClientDelegate& replies, Catalogue& catalogue,
                                 CatalogueVersion& version, RunGuard& guard, Settings& settings, MainLoop& mainLoop,
                                 KeptStarter startKept)
    : client_(client),
      replies_(replies),
      catalogue_(catalogue),
      version_(version),
      guard_(guard),
      settings_(settings),
      mainLoop_(mainLoop),
      startKept_(std::move(startKept)),
      importer_([&catalogue](size_t position, const RecordList& records) {
        return importCatalogueTable(catalogue, position, records);
      }),
      resume_(client.dataFolder()) {
  assert(startKept_ && "a download kept during a pass is started by the owner");
  MutexLock lock(handle_->mutex);
  handle_->update = this;
}

CatalogueUpdate::~CatalogueUpdate() {
  {
    // The handle is emptied before the worker is joined, so a delayed update pass still queued on
    // the main loop finds null and cannot start a new worker after the join.
    MutexLock lock(handle_->mutex);  // waits for an update pass being started
    handle_->update = nullptr;
  }
  stop();
  if (worker_.joinable()) worker_.join();
}

void CatalogueUpdate::stop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.signalAll();
}

void CatalogueUpdate::setPollInterval(std::chrono::milliseconds interval) {
  MutexLock lock(mutex_);
  pollInterval_ = interval;
}

void CatalogueUpdate::setUpdateAfterCheck(bool chain) {
  MutexLock lock(mutex_);
  chainUpdate_ = chain;
}

void CatalogueUpdate::setPassEndObserver(PassEndObserver observer) {
  MutexLock lock(mutex_);
  passEnded_ = std::move(observer);
}

std::chrono::nanoseconds CatalogueUpdate::lastPassWorkTime() {
  MutexLock lock(mutex_);
  return workTime_;
}

std::chrono::nanoseconds CatalogueUpdate::lastPassReadTime() {
  MutexLock lock(mutex_);
  return readTime_;
}

void CatalogueUpdate::setBusy(bool busy) {
  MutexLock lock(mutex_);
  busy_ = busy;
}

bool CatalogueUpdate::pollWhileBusy() {
  MutexLock lock(mutex_);
  // Clearing the busy flag does not signal wake_, so the worker notices it when the poll interval
  // runs out; stop() wakes it at once.
  while (!stopping_ && busy_) {
    wake_.waitFor(mutex_, pollInterval_);
  }
  return !stopping_;
}

void CatalogueUpdate::clearLists() {
  lists_.clear();
  reader_.listsCleared();
  pictures_.reset();
}

// Reading happens inside the handling of a table reply, so time spent in the reader counts in both
// totals.
void CatalogueUpdate::addWork(std::chrono::steady_clock::time_point started, bool read) {
  const auto spent = std::chrono::steady_clock::now() - started;
  MutexLock lock(mutex_);
  (read ? readTime_ : workTime_) += spent;
}

// ---------------------------------------------------------------- progress

int64_t CatalogueUpdate::progress() {
  int64_t table = 0;
  PaperPictureWalk::Position papers;
  {
    MutexLock lock(mutex_);
    if (checkPass_) return kCheckPassProgress;
    table = tableIndex_;
    papers = pictures_.position();  // read with the table position held
  }
  progressLog_.line("checkIndex=%ld indexPaperPict=%ld", static_cast<long>(table), static_cast<long>(papers.record));
  if (table < kProgressTableLimit) return kProgressTableLimit - table + papers.records - papers.record;
  // Puts the new version in force when no table of this pass has failed
  // (should the last table still fail, the pass puts the old one back).
  version_.promoteIfDue(false);
  return 0;
}

// ---------------------------------------------------------------- passes

void CatalogueUpdate::startCheckPass() {
  if (!guard_.take(RunState::kIdle, RunState::kCheckPass)) {
    logLine("UPDATE_DB ignored: a catalogue update or a download is under way");
    return;
  }
  startPass(true);
}

void CatalogueUpdate::startUpdatePass() {
  // The first take continues a check pass that reserved the guard for this update; the second
  // covers an update started on its own.
  if (!guard_.take(RunState::kAwaitingUpdate, RunState::kUpdatePass) &&
      !guard_.take(RunState::kIdle, RunState::kUpdatePass)) {
    logLine("Update pass not started: another pass or a download is under way");
    return;
  }
  startPass(false);
}

void CatalogueUpdate::startPass(bool checkPass) {
  assert(guard_.state() == (checkPass ? RunState::kCheckPass : RunState::kUpdatePass) && "the pass holds the guard");
  // The previous pass's worker has ended or is ending (the guard was free).
  if (worker_.joinable()) worker_.join();
  clearLists();
  if (!checkPass) version_.beginUpdatePass();
  {
    MutexLock lock(mutex_);
    tableIndex_ = 0;
    checkPass_ = checkPass;
    busy_ = false;
    stopped_ = false;
    if (!checkPass) {
      workTime_ = {};
      readTime_ = {};
    }
  }
  worker_ = std::thread([this, checkPass] { runPass(checkPass); });
}

Result<std::string> CatalogueUpdate::tableDate(size_t position) {
  assert(position < kUpdateTableCount && "a position of the table order");
  const std::string table(kUpdateTables[position]);
  // A table that is not there is asked from the first date; a database
  // that cannot be read fails: from the first date, the whole table and its
  // pictures would come again.
  const Result<std::string> newest = newestUpdateDate(catalogue_.database(), table);
  if (!newest.ok()) return newest.status();
  std::string date = newest.value();
  if (date.empty()) {
    date = kFirstCatalogueDate;
  } else if (catalogue_.database().isJanCode() && position == kPaperTablePosition) {
    date = kJanCodeCatalogueDate;
  }
  return resume_.dateFor(table, date);
}

void CatalogueUpdate::runPass(bool checkPass) {
  for (;;) {
    if (!pollWhileBusy()) return;  // being destroyed
    int64_t position = 0;
    {
      MutexLock lock(mutex_);
      position = tableIndex_;
    }
    // Before each table of an update pass, not after the last.
    if (position < kPassTables && !checkPass && !haveRoomFor(0)) position = kPassTables;
    {
      MutexLock lock(mutex_);
      if (stopped_) tableIndex_ = position = kPassTables;  // the tables left are not fetched
      if (position < kPassTables) busy_ = true;
    }
    if (position >= kPassTables) break;
    const Result<std::string> date = tableDate(static_cast<size_t>(position));
    if (!date.ok()) {
      const std::string table(kUpdateTables[position]);
      logFormat("Table %s skipped: its newest date could not be read (%s)", table.c_str(),
                date.status().message().c_str());
      if (!checkPass) version_.tableFailed(kTableNotStored);
      MutexLock lock(mutex_);
      ++tableIndex_;
      busy_ = false;
      continue;
    }
    if (!checkPass) {
      MutexLock lock(mutex_);
      askedDates_[position] = *date;
    }
    const std::string path =
        "/" + std::string(kUpdateTables[position]) + (checkPass ? "/chkUpdate?date=" : "/getUpdate?date=") + *date;
    client_.setDelegate(&replies_);
    client_.fetchTable(static_cast<int32_t>(position), path);
  }
  if (!checkPass) {
    if (!settings_.set(kSettingChangeDbDate, currentDateText()).ok()) logLine("Could not store CHANGE_DB_DATE");
    version_.promoteIfDue(true);
  }
  clearLists();
  logLine(kPassEndLog);
  endPass(checkPass);
}

void CatalogueUpdate::endPass(bool checkPass) {
  bool chain = false;
  PassEndObserver observer;
  {
    MutexLock lock(mutex_);
    chain = checkPass && chainUpdate_ && !stopping_;
    // Copied so that it is called without mutex_; an observer may then call methods that lock it,
    // such as lastPassWorkTime().
    observer = passEnded_;
  }
  if (chain) {
    // The update pass follows on the main loop; the guard stays taken until then.
    guard_.take(RunState::kCheckPass, RunState::kAwaitingUpdate);
    if (observer) observer(1);
    // The task holds the handle, not `this`, because the object may be gone when the delay ends.
    // Holding the handle's mutex during the start makes the destructor wait for it.
    mainLoop_.postAfter(kUpdatePassDelay, [handle = handle_] {
      MutexLock lock(handle->mutex);
      if (handle->update) handle->update->startUpdatePass();
    });
    return;
  }
  // The guard is released before the observer runs, and a download request kept during the pass
  // starts only after the observer has returned.
  const std::optional<DownloadRequest> kept = guard_.endUpdate();
  if (observer) observer(checkPass ? 1 : 0);
  // Built here, like on the connection queue: blocking list fetches on a
  // worker, the download worker then started as for any request.
  if (kept) startKept_(*kept);
}

// ---------------------------------------------------------------- replies

void CatalogueUpdate::onTableReply(size_t position, const std::string& data) {
  assert(position < kUpdateTableCount && "a position of the table order");
  const RunState state = guard_.state();
  if (state != RunState::kCheckPass && state != RunState::kUpdatePass) {
    logLine("Table reply outside a pass ignored");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  bool checkPass = false;
  {
    MutexLock lock(mutex_);
    ++tableIndex_;
    checkPass = checkPass_;
  }
  if (checkPass) {
    setBusy(false);  // a check reply is not read
  } else {
    readTable(position, data);
  }
  addWork(started, false);
}

void CatalogueUpdate::onTableFailed(size_t position) {
  assert(position < kUpdateTableCount && "a position of the table order");
  const RunState state = guard_.state();
  if (state != RunState::kCheckPass && state != RunState::kUpdatePass) return;
  logFormat("Table %s could not be fetched; skipped", std::string(kUpdateTables[position]).c_str());
  bool checkPass = false;
  {
    MutexLock lock(mutex_);
    checkPass = checkPass_;
  }
  if (!checkPass) version_.tableFailed(kTableNotArrived);
  MutexLock lock(mutex_);
  ++tableIndex_;
  busy_ = false;
}

void CatalogueUpdate::onPaperPicture(const std::string* data) {
  const auto started = std::chrono::steady_clock::now();
  afterPictures(pictures_.onPicture(data));
  if (data) addWork(started, false);
}

void CatalogueUpdate::readTable(size_t position, const std::string& data) {
  assert(position < kUpdateTableCount && "a position of the table order");
  const auto readStarted = std::chrono::steady_clock::now();
  reader_.read(data);
  addWork(readStarted, true);
  if (position == kPaperTablePosition) {
    paperReplyBytes_ = data.size();
    paperPictureMissing_ = false;
    afterPictures(pictures_.begin());  // the busy flag stays set until the last picture
    return;
  }
  if (haveRoomFor(data.size())) importTable(position, lists_[feedListOf(position)]);
  setBusy(false);
}

void CatalogueUpdate::importTable(size_t position, const RecordList& records) {
  assert(position < kUpdateTableCount && "a position of the table order");
  const std::string table(kUpdateTables[position]);
  std::string asked;
  {
    MutexLock lock(mutex_);
    asked = askedDates_[position];
  }
  assert(!asked.empty() && "a table imported that this pass did not ask for");
  // Noted before the first row is written, so that an import cut short, by
  // a fault or a kill, is asked for again from the same date.
  if (const Status noted = records.empty() ? Status() : resume_.begin(table, asked); !noted.ok()) {
    logFormat("Import of %s not started: its resume note could not be written (%s)", table.c_str(),
              noted.message().c_str());
    version_.tableFailed(kTableNotStored);
    return;
  }
  // The importer has logged what stopped it.
  if (!importer_(position, records).ok()) {
    version_.tableFailed(kTableNotStored);
    return;
  }
  // A paper picture that was not stored is fetched again with its record.
  if (position == kPaperTablePosition && paperPictureMissing_) return;
  resume_.done(table);
}

bool CatalogueUpdate::haveRoomFor(uint64_t bytes) {
  {
    MutexLock lock(mutex_);
    if (stopped_) return false;  // once stopped, the pass stores nothing more
  }
  const auto& folder = client_.dataFolder();
  const std::optional<uint64_t> known = folder ? freeDiskBytes(*folder) : std::nullopt;
  if (!known) return true;  // unknown: the database and the file writes still report a full disk
  const uint64_t free = *known;
  const uint64_t floor = minFreeBytes(settings_);
  if (free >= floor + std::min(bytes, UINT64_MAX - floor)) return true;
  {
    MutexLock lock(mutex_);
    stopped_ = true;
  }
  logFormat("Catalogue update stopped: %llu MiB free on the data folder's disk, which keeps %llu MiB free (%s)",
            static_cast<unsigned long long>(free >> 20), static_cast<unsigned long long>(floor >> 20), kMinFreeMib.key);
  version_.tableFailed(kDiskNearlyFull);
  return false;
}

bool CatalogueUpdate::keepPaperPicture(const std::string& path, const std::string& bytes) {
  assert(!path.empty() && "a paper picture is stored under its path");
  // Short of room, neither the pictures left nor the paper records are stored.
  if (!haveRoomFor(bytes.size())) return false;
  const Status stored = storePaperPicture(client_.dataFolder(), path, bytes);
  if (stored.code() == Status::Code::kIoError) {
    paperPictureMissing_ = true;
    version_.tableFailed(kTableNotStored);
  }
  return true;
}

void CatalogueUpdate::afterPictures(PaperPictureWalk::Step step) {
  switch (step) {
    case PaperPictureWalk::Step::kAsked:
      return;
    case PaperPictureWalk::Step::kEnded:
      finishPaperTable();
      return;
    case PaperPictureWalk::Step::kStopped:
      setBusy(false);
      return;
  }
}

void CatalogueUpdate::finishPaperTable() {
  if (haveRoomFor(paperReplyBytes_)) importTable(kPaperTablePosition, lists_[FeedList::kPaperInfo]);
  setBusy(false);
}

}  // namespace tessavo
