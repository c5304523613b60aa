#include "store/catalogue_database.h"

#include <sqlite3.h>

#include <cassert>

#include "platform/log.h"

namespace tessavo {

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
  const auto busyUntil = std::chrono::steady_clock::now() + busyWait_;
  if (!databasePath_) return;
  // A connection to a file that was replaced, or one that could only open the file read-only (its file
  // system was read-only then), is opened again.
  if (slot_ != nullptr && (!slot_->isStillTheFile() || slot_->isReadOnly())) closeConnection();
  if (slot_ != nullptr) {
    slot_->waitWhileBusyUntil(busyUntil);
  } else {
    slot_ = SqliteConnection::open(*databasePath_, busyUntil, kKeptStatements);
  }
  if (slot_ != nullptr) keywordIndex_.noticeChanges(slot_->handle(), slot_->statements());
}

void CatalogueDatabase::closeConnection() {
  if (slot_ == nullptr) return;
  keywordIndex_.forget();
  slot_.reset();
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
  if (slot_ != nullptr && sqlite3_get_autocommit(slot_->handle()) == 0) {
    logLine("Error: a database bracket ended inside a transaction; it is rolled back");
    sqlite3_exec(slot_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  lock_.unlock();
}

sqlite3* CatalogueDatabase::retTessavoDatabase() {
  // Only a bracket's own thread may use its connection; debug builds stop
  // here, release builds answer as for a failed open.
  assert(holdsBracket() && "database connection used outside an open bracket");
  if (!holdsBracket()) return nullptr;
  lock_.assertHeld();
  return slot_ != nullptr ? slot_->handle() : nullptr;
}

Statement CatalogueDatabase::prepare(std::string_view sql) {
  sqlite3* db = retTessavoDatabase();
  if (db == nullptr) return Statement(nullptr, sql);
  lock_.assertHeld();
  return slot_->prepare(sql);
}

const KeywordIndex* CatalogueDatabase::readyKeywordIndex() {
  sqlite3* db = retTessavoDatabase();
  if (db == nullptr) return nullptr;
  lock_.assertHeld();
  return keywordIndex_.ready(db, slot_->statements()) ? &keywordIndex_ : nullptr;
}

void CatalogueDatabase::foldKeywordChanges() {
  sqlite3* db = retTessavoDatabase();
  if (db == nullptr) return;
  lock_.assertHeld();
  keywordIndex_.foldIn(db, slot_->statements());
}

bool CatalogueDatabase::insertStatement(const std::string& sql, const SqlValues& values) {
  return writeStatement(sql, values).ok();
}

Status CatalogueDatabase::writeStatement(const std::string& sql, const SqlValues& values) {
  return prepare(sql).execute(values);
}

std::optional<std::string> CatalogueDatabase::selectStatement(const std::string& sql, const SqlValues& values) {
  return prepare(sql).firstText(values);
}

}  // namespace tessavo
