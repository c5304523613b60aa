#include "sqlite/table_columns.h"

#include "sqlite/statement.h"

namespace tessavo {
namespace {

// Table information with the table name as a bound parameter; the same rows
// and columns as PRAGMA table_info (column 1 is the column name).
constexpr const char* kTableInfo = "SELECT * FROM pragma_table_info(?)";
constexpr int kTableInfoName = 1;

}  // namespace

ColumnLookup lookUpColumn(sqlite3* db, StatementCache& statements, const std::string& table,
                          const std::string& column) {
  if (db == nullptr) return ColumnLookup::kUnprepared;
  Statement info = statements.take(db, kTableInfo);
  if (!info.ok() || !info.bindAll({table})) return ColumnLookup::kUnprepared;
  bool anyRow = false;
  while (info.nextRow()) {
    anyRow = true;
    if (info.columnText(kTableInfoName) == column) return ColumnLookup::kFound;
  }
  return anyRow ? ColumnLookup::kMissing : ColumnLookup::kNoTable;
}

}  // namespace tessavo
