// Whether a table of a database has a column, read from SQLite's table
// information (pragma_table_info) with the table's name bound as a
// parameter. Runs on the caller's connection, inside the caller's hold of
// it, with the statement kept in the connection's cache for the next lookup.
#pragma once

#include <string>

#include "sqlite/statement.h"

struct sqlite3;

namespace tessavo {

enum class ColumnLookup {
  kUnprepared,  // the lookup could not run (no connection, a failed query)
  kNoTable,     // there is no table of that name
  kMissing,     // the table has no such column
  kFound,
};

// Looks `column` up among the columns of `table` on `db`, whose statement
// cache is `statements`.
ColumnLookup lookUpColumn(sqlite3* db, StatementCache& statements, const std::string& table, const std::string& column);

}  // namespace tessavo
