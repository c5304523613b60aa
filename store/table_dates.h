// The update dates of the catalogue tables: what an update asks the server from.
//
// One bracket per call, outside any open bracket; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace tessavo {

class CatalogueDatabase;

// The newest update_at of `table`, a table of the update pass
// (store/catalogue_tables.h): "" when the table holds no date or does not
// exist; an ioError whose message is the database's text when the database
// cannot be read (damaged, unreadable, not open).
Result<std::string> newestUpdateDate(CatalogueDatabase& database, std::string_view table);

}  // namespace tessavo
