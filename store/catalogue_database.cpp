#include "store/catalogue_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <thread>

#include "platform/log.h"

namespace tessavo {
namespace {

// Per-connection settings applied after every open, before the first read.
// WAL with synchronous=NORMAL needs no fsync per commit: a commit is written
// to the WAL file before the statement returns, so it survives a crash of
// the process, and the checksummed WAL keeps the file consistent after a
// power loss (which may drop the newest commits). The locking mode stays
// normal: the connection is kept between brackets, and other processes
// (backups, tools) may still open the file meanwhile.
constexpr const char* kConnectionSetup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
// Pause between two tries of a lock another program holds.
constexpr std::chrono::milliseconds kBusyRetryPause{20};

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long>(info.st_dev), static_cast<unsigned long>(info.st_ino)};
}

}  // namespace

CatalogueDatabase::CatalogueDatabase(std::optional<std::string> dataFolder)
    : databasePath_(dataFolder ? std::optional<std::string>(*dataFolder + "/" + kDatabaseFileName) : std::nullopt) {}

CatalogueDatabase::~CatalogueDatabase() {
  assert(!lock_.isHeldByCurrentThread() && "the database destroyed inside a bracket");
  MutexLock hold(lock_);
  closeConnection();
}

bool CatalogueDatabase::holdsBracket() const { return lock_.isHeldByCurrentThread(); }

void CatalogueDatabase::openDB() {
  if (holdsBracket()) {
    ++depth_;
    logLine("Error: openDB inside an open database bracket");
    return;
  }
  lock_.lock();
  depth_ = 1;
  busyUntil_ = std::chrono::steady_clock::now() + busyWait_;
  if (!databasePath_) return;
  // A connection to a file that was replaced, or one that could only open the file read-only (its file
  // system was read-only then), is opened again.
  if (slot_ != nullptr && (!slotIsTheFile() || sqlite3_db_readonly(slot_, "main") == 1)) closeConnection();
  if (slot_ == nullptr) openConnection();
  if (slot_ != nullptr) keywordIndex_.noticeChanges(slot_, statements_);
}

void CatalogueDatabase::openConnection() {
  assert(slot_ == nullptr);
  sqlite3* db = nullptr;
  // The database lock already keeps the connection to one thread at a time:
  // SQLite's own lock around every call on it would only cost time.
  const int rc = sqlite3_open_v2(databasePath_->c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);  // also releases a half-opened handle
    return;
  }
  // Before the set-up, which already reads the file.
  sqlite3_busy_handler(db, &CatalogueDatabase::waitWhileBusy, this);
  sqlite3_exec(db, kConnectionSetup, nullptr, nullptr, nullptr);
  setWalCheckpoints(db, WalCheckpoints::kEveryFewPages);
  auto identity = identityOf(*databasePath_);
  if (!identity) {
    sqlite3_close(db);
    return;
  }
  slot_ = db;
  slotFile_ = *identity;
}

void CatalogueDatabase::closeConnection() {
  if (slot_ == nullptr) return;
  statements_.clear();
  keywordIndex_.forget();
  sqlite3_close_v2(slot_);
  slot_ = nullptr;
}

void setWalCheckpoints(sqlite3* db, WalCheckpoints checkpoints) {
  if (db == nullptr) return;
  const bool import = checkpoints == WalCheckpoints::kForAnImport;
  sqlite3_wal_autocheckpoint(db, import ? kImportCheckpointPages : kCheckpointPages);
  const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(import ? -1 : kWalKeptBytes);
  sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
  if (!import) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool CatalogueDatabase::slotIsTheFile() const { return identityOf(*databasePath_) == slotFile_; }

int CatalogueDatabase::waitWhileBusy(void* self, int) {
  // Called by SQLite inside a statement of the bracket, on its thread.
  auto* sqlite = static_cast<CatalogueDatabase*>(self);
  sqlite->lock_.assertHeld();
  const auto left = sqlite->busyUntil_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;  // busy: give up
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kBusyRetryPause));
  return 1;
}

void CatalogueDatabase::setBusyWait(std::chrono::milliseconds wait) {
  MutexLock lock(lock_);
  busyWait_ = wait;
}

void CatalogueDatabase::closeKeptConnection() {
  assert(!holdsBracket() && "the kept connection closed inside a bracket");
  MutexLock hold(lock_);
  closeConnection();
}

void CatalogueDatabase::closeDB() {
  if (!holdsBracket()) return;
  if (--depth_ > 0) return;
  if (slot_ != nullptr && sqlite3_get_autocommit(slot_) == 0) {
    logLine("Error: a database bracket ended inside a transaction; it is rolled back");
    sqlite3_exec(slot_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  lock_.unlock();
}

sqlite3* CatalogueDatabase::retTessavoDatabase() {
  // Only a bracket's own thread may use its connection; debug builds stop
  // here, release builds answer as for a failed open.
  assert(holdsBracket() && "database connection used outside an open bracket");
  if (!holdsBracket()) return nullptr;
  lock_.assertHeld();
  return slot_;
}

Statement CatalogueDatabase::prepare(std::string_view sql) {
  sqlite3* db = retTessavoDatabase();
  if (db == nullptr) return Statement(nullptr, sql);
  lock_.assertHeld();
  return statements_.take(db, sql);
}

const KeywordIndex* CatalogueDatabase::readyKeywordIndex() {
  sqlite3* db = retTessavoDatabase();
  if (db == nullptr) return nullptr;
  lock_.assertHeld();
  return keywordIndex_.ready(db, statements_) ? &keywordIndex_ : nullptr;
}

void CatalogueDatabase::foldKeywordChanges() {
  sqlite3* db = retTessavoDatabase();
  if (db == nullptr) return;
  lock_.assertHeld();
  keywordIndex_.foldIn(db, statements_);
}

bool CatalogueDatabase::insertStatement(const std::string& sql, const SqlValues& values) {
  return writeStatement(sql, values).ok();
}

Status CatalogueDatabase::writeStatement(const std::string& sql, const SqlValues& values) {
  Statement statement = prepare(sql);
  if (statement.ok() && !statement.bindAll(values)) return Status::invalidArgument(statement.errorText());
  return statement.execute();
}

std::optional<std::string> CatalogueDatabase::selectStatement(const std::string& sql, const SqlValues& values) {
  Statement statement = prepare(sql);
  if (!statement.ok()) return std::nullopt;
  if (!statement.bindAll(values)) return std::string();
  if (!statement.nextRow()) return std::string();
  return statement.columnText(0).value_or(std::string());
}

}  // namespace tessavo
