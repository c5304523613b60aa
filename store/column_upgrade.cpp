// The catalogue database's schema operations: creating the tables and the jan_code upgrade.
#include <sqlite3.h>

#include "platform/log.h"
#include "sqlite/table_columns.h"
#include "store/catalogue_database.h"
#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/schema.h"

namespace tessavo {
namespace {

// The product whose code tells whether the catalogue carries product codes.
const std::string kJanCodeProbe = sqlText(
    {"SELECT ", kJanCodeColumn, " from ", kPaperTable, " WHERE searchSelNo = 'ZQ-HVN2RA' AND goodsBackFront = 'なし'"});

}  // namespace

void CatalogueDatabase::createTableData() {
  DatabaseBracket bracket(*this);
  sqlite3* db = bracket.connection();
  if (db == nullptr) return;
  for (const schema::Table& table : schema::tables()) {
    if (sqlite3_exec(db, schema::createStatement(table).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return;
  }
  for (const schema::Index& index : schema::indexes()) {
    sqlite3_exec(db, schema::createIndexStatement(index).c_str(), nullptr, nullptr, nullptr);
  }
}

void CatalogueDatabase::checkColumnTable(const std::string& table, const std::string& column) {
  // Both names go into the statement text, so only plain identifiers are accepted.
  if (!schema::isPlainIdentifier(table) || !schema::isPlainIdentifier(column)) return;
  DatabaseBracket bracket(*this);
  sqlite3* db = bracket.connection();
  if (db == nullptr) return;
  lock_.assertHeld();
  const ColumnLookup lookup = lookUpColumn(db, slot_->statements(), table, column);
  if (lookup == ColumnLookup::kUnprepared || lookup == ColumnLookup::kFound) return;
  const std::string alter = "ALTER TABLE " + table + " ADD " + column + " TEXT";
  logLine("insertCoulumn=" + alter);
  Statement change(db, alter);
  logFormat("r=%d", change.prepareResult());
  logFormat("r=%d", change.step());
}

bool CatalogueDatabase::lacksProductCodes() {
  return isColumnTable(std::string(kPaperTable), std::string(kJanCodeColumn));
}

bool CatalogueDatabase::isColumnTable(const std::string& table, const std::string& column) {
  upDataJanCode_.store(false);
  DatabaseBracket bracket(*this);
  sqlite3* db = bracket.connection();
  if (db == nullptr) return false;
  lock_.assertHeld();
  const ColumnLookup lookup = lookUpColumn(db, slot_->statements(), table, column);
  if (lookup == ColumnLookup::kUnprepared) return false;
  if (lookup != ColumnLookup::kFound) {
    upDataJanCode_.store(true);
    return true;
  }
  Statement probe = prepare(kJanCodeProbe);
  if (!probe.ok()) return false;
  if (!probe.nextRow()) {
    // No probe product: its code is missing as much as a NULL one.
    upDataJanCode_.store(true);
    return true;
  }
  for (int i = 0; i < probe.columnCount(); ++i) {
    if (!probe.columnText(i) && probe.columnName(i) == kJanCodeColumn) {
      upDataJanCode_.store(true);
      return true;
    }
  }
  return false;
}

}  // namespace tessavo
