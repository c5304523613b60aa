// Prepared statements on an SQLite connection, and the cache that keeps
// them from one use to the next.
//
// Statement owns one sqlite3_stmt from preparation to finalization: the
// destructor finalizes it, so no path can leave a statement behind. Values
// are always bound as parameters (positional "?"), never written into the
// statement text. A Statement belongs to whoever holds its connection then
// and must be destroyed, or finalize()d, before that hold ends. Not shared
// between threads.
//
// execute() tells a writing statement's failure for its values from a
// database fault (sqlite/result_status.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "sqlite/result_status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessavo {

class StatementCache;

// One value for a positional parameter: text, or NULL when absent.
using SqlValue = std::optional<std::string>;
// The values for a statement's parameters, in order.
using SqlValues = std::vector<SqlValue>;
// The same without copies: each the text its owner keeps, or nullptr for NULL.
using SqlTextRefs = std::vector<const std::string*>;

class Statement {
 public:
  // Prepares `sql` on `db`. A null `db` or a preparation error leaves the
  // statement not ok(); prepareResult() then holds SQLite's result code
  // (SQLITE_MISUSE for a null connection).
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;

  // True when preparation succeeded and the statement is not finalized.
  bool ok() const { return stmt_ != nullptr; }
  // SQLite's result code of the preparation.
  int prepareResult() const { return prepareResult_; }

  // Binds `values` to parameters 1..n (absent values as NULL, others as
  // UTF-8 text). False when not ok() or a bind fails.
  bool bindAll(const SqlValues& values);
  // The same without copying the texts, which must stay as they are until
  // the statement is rewound, reset or finalized.
  bool bindAll(const SqlTextRefs& values);

  // Steps once: SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_MISUSE
  // when not ok()).
  int step();
  // Steps a writing statement once. Ok when it completed; a database fault
  // (isDatabaseFault, a null connection, a preparation that failed) gives
  // Status::ioError, any other failure (the values: a constraint, a
  // mismatch) Status::invalidArgument; the message is SQLite's text.
  Status execute();
  // Binds `values` and steps once, as execute(); a value that cannot be
  // bound is a failure of the values (Status::invalidArgument).
  Status execute(const SqlValues& values);
  Status execute(const SqlTextRefs& values);
  // Binds `values` and steps once: the text of column 0 of the first row, ""
  // for NULL, no row or a value that cannot be bound; absent when not ok().
  std::optional<std::string> firstText(const SqlValues& values);
  // Steps once and tells whether a row is there.
  bool nextRow() { return step() == kRow; }
  // Rewinds to before the first row, keeping the bindings.
  void rewind();
  // Rewinds and clears the bindings, ready for bindAll() again.
  void resetAndClear();

  // Number of result columns (0 when not ok()).
  int columnCount() const;
  // Name of result column `index` (the alias where the query gives one); "" when unknown.
  std::string columnName(int index) const;
  // Value of result column `index` of the current row as UTF-8 text; absent when NULL.
  std::optional<std::string> columnText(int index) const;

  // SQLite's text for the last failure on this statement's connection, or
  // for the preparation's result when it did not prepare.
  std::string errorText() const;

  // Finalizes now (the destructor then does nothing); one taken from a
  // StatementCache is reset and handed back instead.
  void finalize();

  // SQLite's codes for a row and for completion, so callers need not include sqlite3.h.
  static const int kRow;
  static const int kDone;

 private:
  friend class StatementCache;
  struct Entry;
  Statement(sqlite3_stmt* stmt, Entry* entry) : stmt_(stmt), entry_(entry) {}
  // Binds `values` to parameters 1..n, SQLite keeping copies of the texts when `copy`.
  bool bindTexts(const SqlTextRefs& values, bool copy);
  // execute() once the values are bound (`bound`), else a failure of the values.
  Status executeBound(bool bound);

  sqlite3_stmt* stmt_ = nullptr;
  int prepareResult_ = 0;
  std::string prepareError_;  // SQLite's text when the preparation failed
  Entry* entry_ = nullptr;    // the cache entry it came from
};

// A kept statement and whether a Statement holds it now.
struct Statement::Entry {
  sqlite3_stmt* stmt = nullptr;
  bool inUse = false;
  uint64_t lastUse = 0;
};

class StatementCache {
 public:
  // Keeps up to `capacity` statements; beyond it the one used longest ago
  // and not in use is finalized.
  explicit StatementCache(size_t capacity) : capacity_(capacity) {}
  // Finalizes every kept statement; none may be in use.
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement for `sql` on `db`: the kept one when it is free, else a new
  // one, kept when it prepared. `db` must be the connection every earlier
  // take() used, or the cache must have been cleared since.
  Statement take(sqlite3* db, std::string_view sql);
  // Finalizes every kept statement (before its connection is closed); none
  // may be in use.
  void clear();

 private:
  std::unordered_map<std::string, Statement::Entry> entries_;
  size_t capacity_;
  uint64_t clock_ = 0;
};

}  // namespace tessavo
