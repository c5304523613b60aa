#include "store/paper_query.h"

#include <cassert>

#include "store/catalogue_tables.h"
#include "store/keyword_index.h"
#include "store/paper_columns.h"
#include "store/schema.h"

namespace tessavo {
namespace {

// The tables of the base query by alias.
struct QueryTable {
  std::string_view alias;
  std::string_view table;
};
constexpr QueryTable kQueryTables[] = {
    {"mpi", kPaperTable},
    {"mc", kCategoryTable},
    {"psize", kPaperSizeTable},
};

// Columns of the recent list's derived table.
constexpr const char* kRecentColumns[] = {"event_contents3", "id", "createat"};
// Leaves out id, so the derived table's id can be reached only as ll.id.
constexpr const char* kRecentPlain[] = {"event_contents3", "createat"};

template <typename List>
std::optional<std::string> pick(const List& names, std::string_view wanted, std::string_view prefix) {
  for (const char* name : names) {
    if (wanted == name) return std::string(prefix) + name;
  }
  return std::nullopt;
}

// The schema table of base query alias `alias`; nullptr for another alias.
const schema::Table* tableOf(std::string_view alias) {
  for (const QueryTable& t : kQueryTables) {
    if (t.alias == alias) return schema::findTable(t.table);
  }
  return nullptr;
}

// "<alias>.<column>" when the table `alias` has `column`.
std::optional<std::string> tableColumn(std::string_view alias, std::string_view column) {
  const schema::Table* table = tableOf(alias);
  if (table == nullptr || !schema::hasColumn(*table, column)) return std::nullopt;
  return std::string(alias) + "." + std::string(column);
}

std::optional<std::string> qualifiedColumn(std::string_view alias, std::string_view column, ConditionScope scope) {
  // The alias ll exists only in the recent list's query; in another query a condition on it could
  // not be prepared.
  if (alias == "ll") {
    if (scope == ConditionScope::kRecentList) return pick(kRecentColumns, column, "ll.");
    return std::nullopt;
  }
  return tableColumn(alias, column);
}

// A plain key: a result name of a joined column, else the column of the one
// table of the three that has it; a name two of them have is only taken
// qualified.
std::optional<std::string> plainColumn(std::string_view key, ConditionScope scope) {
  // Result names win over schema names: paperH becomes psize.sizeH. Rows of mpi are passed over
  // because their result names equal their column names, which the schema search below finds.
  for (const PaperColumn& column : paperColumns()) {
    if (column.table != "mpi" && key == column.name) {
      return std::string(column.table) + "." + std::string(column.column);
    }
  }
  if (scope == ConditionScope::kRecentList) {
    if (auto column = pick(kRecentPlain, key, "ll.")) return column;
  }
  std::optional<std::string> found;
  for (const QueryTable& t : kQueryTables) {
    auto column = tableColumn(t.alias, key);
    if (!column) continue;
    // For example, name is in both categories and paper_size_infos, so the second hit makes it
    // absent; mc.name still works.
    if (found) return std::nullopt;
    found = std::move(column);
  }
  return found;
}

std::string buildBaseSql() {
  std::string sql = "SELECT ";
  bool first = true;
  for (const PaperColumn& column : paperColumns()) {
    assert(tableColumn(column.table, column.column));
    if (!first) sql += ", ";
    first = false;
    sql += column.table;
    sql += '.';
    sql += column.column;
    sql += " AS ";
    sql += column.name;
  }
  sql += sqlText({" FROM ", kPaperTable, " mpi INNER JOIN ", kCategoryTable, " mc ON mpi.category_id = mc.categoryId",
                  " INNER JOIN ", kPaperSizeTable, " psize ON mpi.paperSizeInfo_id = psize.paperSizeId"});
  return sql;
}

}  // namespace

const std::string& paperBaseSql() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::string sql = buildBaseSql();
  return sql;
}

std::optional<std::string> conditionColumn(std::string_view key, ConditionScope scope) {
  const size_t point = key.find('.');
  if (point == std::string_view::npos) return plainColumn(key, scope);
  return qualifiedColumn(key.substr(0, point), key.substr(point + 1), scope);
}

void Conditions::equals(const std::string& column, std::string value) {
  terms_.push_back(column + " = ?");
  values_.emplace_back(std::move(value));
}

void Conditions::equalsOneOrThirteen(const std::string& column) {
  // The parentheses keep the OR together, since AND binds tighter once whereClause joins the
  // terms.
  terms_.push_back("(" + column + " = ? OR " + column + " = ?)");
  values_.emplace_back("1");
  values_.emplace_back("13");
}

// Adds no placeholder and so no value. A NULL category fails the comparison as well as an empty
// one.
void Conditions::anyCategory() { terms_.push_back("mpi.category_id <> ''"); }

void Conditions::keyword(const std::string& keyword, const std::optional<std::string>& candidates) {
  std::string term = "(";
  if (candidates) {
    term += KeywordIndex::candidateCondition();
    term += " AND (";
    values_.push_back(*candidates);
  }
  const size_t open = term.size();
  for (const char* column : KeywordIndex::columns()) {
    if (term.size() > open) term += " OR ";
    term += "mpi.";
    term += column;
    term += " LIKE ?";
    values_.emplace_back("%" + keyword + "%");
  }
  terms_.push_back(term + (candidates ? "))" : ")"));
}

std::string Conditions::whereClause() const {
  // Without terms the clause is empty, and the query runs unfiltered.
  if (terms_.empty()) return std::string();
  std::string clause = " WHERE ";
  for (size_t i = 0; i < terms_.size(); ++i) {
    if (i > 0) clause += " AND ";
    clause += terms_[i];
  }
  return clause;
}

}  // namespace tessavo
