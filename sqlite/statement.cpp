#include "sqlite/statement.h"

#include <sqlite3.h>

#include <cassert>
#include <charconv>
#include <utility>

namespace tessavo {

const int Statement::kRow = SQLITE_ROW;
const int Statement::kDone = SQLITE_DONE;

Statement::Statement(sqlite3* db, std::string_view sql) {
  if (db == nullptr) {
    prepareResult_ = SQLITE_MISUSE;
    prepareError_ = "the database is not open";
    return;
  }
  prepareResult_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (prepareResult_ != SQLITE_OK) {
    prepareError_ = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  } else if (stmt_ == nullptr) {
    // Only white space or comments: nothing to run.
    prepareResult_ = SQLITE_MISUSE;
  }
}

Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      prepareResult_(other.prepareResult_),
      prepareError_(std::move(other.prepareError_)),
      entry_(std::exchange(other.entry_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    finalize();
    stmt_ = std::exchange(other.stmt_, nullptr);
    prepareResult_ = other.prepareResult_;
    prepareError_ = std::move(other.prepareError_);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

bool Statement::bindAll(const SqlValues& values) {
  SqlTextRefs texts;
  texts.reserve(values.size());
  for (const SqlValue& value : values) texts.push_back(value ? &*value : nullptr);
  return bindTexts(texts, true);
}

bool Statement::bindAll(const SqlTextRefs& values) { return bindTexts(values, false); }

bool Statement::bindTexts(const SqlTextRefs& values, bool copy) {
  if (stmt_ == nullptr) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    const int position = static_cast<int>(i) + 1;
    const int rc = values[i]
                       ? sqlite3_bind_text(stmt_, position, values[i]->data(), static_cast<int>(values[i]->size()),
                                           copy ? SQLITE_TRANSIENT : SQLITE_STATIC)
                       : sqlite3_bind_null(stmt_, position);
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

Status Statement::execute() {
  // A statement that never prepared cannot store anything: its table or
  // connection is what failed, not the values.
  if (stmt_ == nullptr) return Status::ioError(errorText());
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) return Status();
  return failureStatus(rc, errorText());
}

Status Statement::execute(const SqlValues& values) { return executeBound(bindAll(values)); }

Status Statement::execute(const SqlTextRefs& values) { return executeBound(bindAll(values)); }

Status Statement::executeBound(bool bound) {
  if (stmt_ != nullptr && !bound) return Status::invalidArgument(errorText());
  return execute();
}

std::optional<std::string> Statement::firstText(const SqlValues& values) {
  if (stmt_ == nullptr) return std::nullopt;
  if (!bindAll(values) || !nextRow()) return std::string();
  return columnText(0).value_or(std::string());
}

std::string Statement::errorText() const {
  if (stmt_ == nullptr) {
    return prepareError_.empty() ? std::string(sqlite3_errstr(prepareResult_)) : prepareError_;
  }
  return sqlite3_errmsg(sqlite3_db_handle(stmt_));
}

void Statement::rewind() {
  if (stmt_) sqlite3_reset(stmt_);
}

void Statement::resetAndClear() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::columnName(int index) const {
  const char* name = stmt_ ? sqlite3_column_name(stmt_, index) : nullptr;
  return name ? std::string(name) : std::string();
}

std::optional<std::string> Statement::columnText(int index) const {
  if (!stmt_) return std::nullopt;
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::nullopt;
  if (type == SQLITE_INTEGER) {
    // The text SQLite would make of it ("%lld"), without its printf.
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt_, index)).ptr);
  }
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

void Statement::finalize() {
  if (!stmt_) return;
  if (entry_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    std::exchange(entry_, nullptr)->inUse = false;
    stmt_ = nullptr;
    return;
  }
  sqlite3_finalize(std::exchange(stmt_, nullptr));
}

Statement StatementCache::take(sqlite3* db, std::string_view sql) {
  if (db == nullptr) return Statement(db, sql);
  ++clock_;
  auto found = entries_.find(std::string(sql));
  if (found != entries_.end()) {
    Statement::Entry& entry = found->second;
    if (entry.inUse) return Statement(db, sql);  // the same text twice at once: a statement of its own
    entry.inUse = true;
    entry.lastUse = clock_;
    return Statement(entry.stmt, &entry);
  }
  Statement fresh(db, sql);
  if (!fresh.ok()) return fresh;
  if (entries_.size() >= capacity_) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!it->second.inUse && (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse)) oldest = it;
    }
    if (oldest == entries_.end()) return fresh;  // every kept one is in use
    sqlite3_finalize(oldest->second.stmt);
    entries_.erase(oldest);
  }
  Statement::Entry& entry = entries_[std::string(sql)];
  entry.stmt = std::exchange(fresh.stmt_, nullptr);
  entry.inUse = true;
  entry.lastUse = clock_;
  return Statement(entry.stmt, &entry);
}

void StatementCache::clear() {
  for (auto& [sql, entry] : entries_) {
    assert(!entry.inUse && "a kept statement is still in use");
    sqlite3_finalize(entry.stmt);
  }
  entries_.clear();
}

}  // namespace tessavo
