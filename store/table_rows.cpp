#include "store/table_rows.h"

#include <cassert>

#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/schema.h"

namespace tessavo {
namespace {

// Every row of `sql` run with `values`: each column as text.
std::vector<XmlRow> readRows(CatalogueDatabase& database, const std::string& sql, const SqlValues& values) {
  std::vector<XmlRow> rows;
  DatabaseBracket db(database);
  Statement query(db.connection(), sql);
  if (!query.bindAll(values)) return rows;
  const int columns = query.columnCount();
  while (query.nextRow()) {
    XmlRow& row = rows.emplace_back();
    row.reserve(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) row.push_back(query.columnText(column));
  }
  return rows;
}

}  // namespace

std::vector<XmlRow> TableRows::rowsWhere(std::string_view table, std::span<const XmlElement> columns,
                                         const std::vector<Condition>& conditions, std::string_view orderBy) {
  assert(!conditions.empty() && "a query with at least one condition");
  SqlValues values;
  std::string sql = "SELECT " + selectList(table, columns) + " FROM " + std::string(table) + " WHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) {
    // The name goes into the statement's text: only a column of the table.
    assert(schema::findTable(table) && schema::hasColumn(*schema::findTable(table), conditions[i].column));
    if (i > 0) sql += " AND ";
    sql += conditions[i].column;
    sql += " = ?";
    values.emplace_back(conditions[i].value);
  }
  if (!orderBy.empty()) {
    sql += " ORDER BY ";
    sql += orderBy;
  }
  return readRows(database_, sql, values);
}

std::vector<XmlRow> TableRows::topLevelTabsOf(std::span<const XmlElement> columns, const std::string& selector) {
  const std::string sql =
      sqlText({"SELECT DISTINCT ", selectList(kTopLevelTable, columns, "t."), " FROM ", kTopLevelTable,
               " t INNER JOIN ", kPaperRelationTable,
               " r ON t.paperGroupId = r.itemId AND r.kbn = 3 WHERE r.goodsPartsNo IN", " (SELECT goodsPartsNo FROM ",
               kPaperTable, " WHERE searchSelNo = ?) OR r.goodsPartsNo = ?", " ORDER BY t.topLevelId"});
  return readRows(database_, sql, {selector, selector});
}

}  // namespace tessavo
