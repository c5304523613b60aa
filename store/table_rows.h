// Rows of one catalogue table chosen by column values, for the picture
// library's lists.
//
// A query names its table, the columns it reads (an XmlElement table,
// store/xml_rows.h: row column i is element i), "column = value" conditions
// that must all hold, and its ordering; the values are bound as parameters,
// the condition columns must be columns of the table in the catalogue schema
// (a name taken from a request is checked by the caller first). One bracket
// per call, outside any open bracket; any thread. A database that is not
// open, or a query that fails, gives no rows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/xml_rows.h"

namespace tessavo {

class CatalogueDatabase;

// One condition of a query: `column` (a column of the queried table) = `value`.
struct Condition {
  std::string column;
  std::string value;
};

class TableRows {
 public:
  // The tables in `database`, which must outlive this object.
  explicit TableRows(CatalogueDatabase& database) : database_(database) {}

  // The rows of `table` where every one of `conditions` holds (at least one),
  // the columns of `columns` in order; ordered by `orderBy` (columns, e.g.
  // "topLevelId, subLevelId"), in the table's own order when it is empty.
  std::vector<XmlRow> rowsWhere(std::string_view table, std::span<const XmlElement> columns,
                                const std::vector<Condition>& conditions, std::string_view orderBy = {});

  // The distinct picture tabs (pict_group_top_level_infos) related as picture
  // groups (kind 3) to a paper part whose searchSelNo is `selector`, or to the
  // part numbered `selector`; the columns of `columns` in order, by topLevelId.
  std::vector<XmlRow> topLevelTabsOf(std::span<const XmlElement> columns, const std::string& selector);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
