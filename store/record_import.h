// The record-list import shared by every catalogue table importer.
//
// One import is one database bracket: records are taken in list order and
// the first record with no keys at all ends the import. Each record is
// inserted; when the insert fails for the record's sake (above all because a
// row with that key already exists) the row with the record's key value is
// updated instead, and a record that can be neither inserted nor updated is
// skipped silently. A failure of the database itself (sqlite/statement.h:
// full, I/O error, read-only, damaged, busy past the busy wait, not open)
// ends the import there: it is logged once, with the table, the records
// stored and the reason, and reported to the caller, whose work then counts
// as not done. Each statement commits by itself, so what an interrupted
// import wrote stays; while it runs, the WAL is checkpointed less often
// where the disk has room for it (kBulkCheckpointPages of
// sqlite/connection.h). Values are bound as the text the record
// holds; a key the record lacks is bound as NULL.
//
// Call it outside any open bracket, from any thread (the database lock
// serialises it with other users).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class CatalogueDatabase;

// One column an import writes: from the record key of the same name, or a
// fixed value whatever the record holds.
struct ImportColumn {
  std::string name;
  std::optional<std::string> fixedValue;
};

// How one table is imported.
struct ImportRule {
  std::string table;                        // a schema table name
  std::vector<ImportColumn> insertColumns;  // inserted, in column order
  std::vector<ImportColumn> updateColumns;  // set by the update
  std::string keyColumn = "id";             // the update's row: keyColumn = record[keyColumn]
};

// A column filled from the record key of the same name.
inline ImportColumn fromRecord(std::string name) { return ImportColumn{std::move(name), std::nullopt}; }
// Columns filled from the record keys of the same names.
std::vector<ImportColumn> fromRecord(std::initializer_list<const char*> names);

// The rule the schema gives `table` (store/schema.h): every column the
// import writes is inserted, in column order; the update sets those marked
// kInsertAndUpdate, by id. `table` must be a schema table.
ImportRule schemaImportRule(std::string_view table);

// What one import did.
struct ImportReport {
  size_t stored = 0;  // records whose insert or update ran to completion
  Status fault;       // why the import stopped short: ioError when the database failed (logged)
};

// Stores `records` into `rule.table` by the insert-or-update rule above.
// Stores nothing, touching nothing, with an invalidArgument fault when the
// rule names a table or column that is not a plain identifier.
ImportReport importRecords(CatalogueDatabase& database, const ImportRule& rule, const RecordList& records);
// The same with schemaImportRule(table).
ImportReport importRecords(CatalogueDatabase& database, std::string_view table, const RecordList& records);

}  // namespace tessavo
