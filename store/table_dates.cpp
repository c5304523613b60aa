#include "store/table_dates.h"

#include <cassert>

#include "store/catalogue_database.h"
#include "store/catalogue_tables.h"
#include "store/database_bracket.h"

namespace tessavo {

Result<std::string> newestUpdateDate(CatalogueDatabase& database, std::string_view table) {
  // The name goes into the statement's text, so only a table of the fixed order is accepted.
  assert(updatePosition(table) < kUpdateTableCount && "a table of the update pass");
  DatabaseBracket db(database);
  Statement query(db.connection(), "SELECT max(update_at) as update_at FROM " + std::string(table));
  // A table that is not there has no date; a database that cannot be read has none either, but says so.
  const int result = query.ok() ? query.step() : query.prepareResult();
  if (!db.isOpen() || isDatabaseFault(result)) return Status::ioError(query.errorText());
  if (result == Statement::kRow) return query.columnText(0).value_or("");
  return std::string();
}

}  // namespace tessavo
