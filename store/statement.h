// Prepared statements on the catalogue database.
//
// Statement owns one sqlite3_stmt from preparation to finalization: the
// destructor finalizes it, so no path can leave a statement behind. Values
// are always bound as parameters (positional "?"), never written into the
// statement text. A Statement belongs to the database bracket it was
// prepared in (store/database_bracket.h) and must be destroyed, or
// finalize()d, before that bracket ends. Not shared between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessavo {

// One value for a positional parameter: text, or NULL when absent.
using SqlValue = std::optional<std::string>;
// The values for a statement's parameters, in order.
using SqlValues = std::vector<SqlValue>;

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

  // Steps once: SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_MISUSE
  // when not ok()).
  int step();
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

  // Finalizes now (the destructor then does nothing).
  void finalize();

  // SQLite's codes for a row and for completion, so callers need not include sqlite3.h.
  static const int kRow;
  static const int kDone;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepareResult_ = 0;
};

}  // namespace tessavo
