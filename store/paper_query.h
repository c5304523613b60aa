// Query pieces of the paper product requests: the base query, the fixed set
// of condition columns and the conditions built from request items.
//
// A request names columns only through keys; a key is looked up in the
// fixed set of condition columns and replaced by our own column expression,
// never written into a statement as it arrives. Every value is a bound
// parameter. Pure functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/statement.h"

namespace tessavo {

// The base query: paper_infos (mpi) inner-joined with categories (mc) and
// paper_size_infos (psize), 39 result columns, no WHERE or ORDER BY.
const std::string& paperBaseSql();

// Which query a key belongs to: the recent list also accepts the columns of
// its derived table ll.
enum class ConditionScope { kProducts, kRecentList };

// The column expression for condition key `key` ("goods", "mc.name",
// "paperH", ...); absent when `key` is no condition column of `scope`.
std::optional<std::string> conditionColumn(std::string_view key, ConditionScope scope);

// A complete query: statement text and its values in parameter order.
struct PaperQuery {
  std::string sql;
  SqlValues values;
};

// WHERE conditions joined by AND, with their values in parameter order.
class Conditions {
 public:
  // "<column> = ?".
  void equals(const std::string& column, std::string value);
  // "(<column> = ? OR <column> = ?)" with "1" and "13".
  void equalsOneOrThirteen(const std::string& column);
  // category_id is not the empty text (every joined product).
  void anyCategory();
  // The keyword unit: goods, searchSelNo, searchNo, goodsPartsNo or
  // goodsDisplayLabel LIKE "%" + keyword + "%". With `candidates` (from
  // KeywordIndex::candidateQuery) only the rows the keyword index names
  // are tested: the same rows, found without reading every one.
  void keyword(const std::string& keyword, const std::optional<std::string>& candidates = std::nullopt);

  // " WHERE a AND b ..." or "" when there are none.
  std::string whereClause() const;
  const SqlValues& values() const { return values_; }

 private:
  std::vector<std::string> terms_;
  SqlValues values_;
};

}  // namespace tessavo
