/*
 * Stores a list of records by trying an insert for each and falling back to an update by id. Both
 * statements are built once from the column lists, then bound again for each record, so the values
 * must be pushed in the same order as the columns.
 */
#include "pictures/picture_import.h"

#include <string>

#include "store/database_bracket.h"

namespace tessavo {
namespace {

SqlValue valueOf(const Record& record, std::string_view key) {
  auto found = record.find(std::string(key));
  if (found == record.end()) return std::nullopt;
  return found->second;
}

}  // namespace

void importRecordList(const RecordImport& spec, const RecordList& records) {
  std::string insert = "INSERT INTO " + std::string(spec.table) + " (";
  std::string placeholders;
  for (size_t i = 0; i < spec.insertColumns.size(); ++i) {
    if (i > 0) {
      insert += ", ";
      placeholders += ", ";
    }
    insert += spec.insertColumns[i];
    placeholders += "?";
  }
  insert += ") VALUES (" + placeholders + ")";
  std::string update = "UPDATE " + std::string(spec.table) + " SET ";
  for (size_t i = 0; i < spec.updateColumns.size(); ++i) {
    if (i > 0) update += ", ";
    update += spec.updateColumns[i];
    update += " = ?";
  }
  // With update columns name and folder this gives "SET name = ?, folder = ? WHERE id = ?", so id
  // has to be the last value pushed.
  update += " WHERE id = ?";

  DatabaseBracket db;
  for (const Record& record : records) {
    if (record.empty()) break;
    SqlValues values;
    for (auto column : spec.insertColumns) values.push_back(valueOf(record, column));
    if (db.insert(insert, values)) continue;
    values.clear();
    for (auto column : spec.updateColumns) values.push_back(valueOf(record, column));
    values.push_back(valueOf(record, "id"));
    db.insert(update, values);
  }
}

}  // namespace tessavo
