#include "store/paper_query.h"

#include <array>

#include "store/schema.h"

namespace tessavo {
namespace {

// Result columns of the base query, in order: expression and name.
struct ResultColumn {
  const char* expression;
  const char* name;
};

constexpr ResultColumn kResultColumns[] = {
    {"mpi.paperInfoId", "paperInfoId"},
    {"mc.name", "category"},
    {"mpi.category_id", "category_id"},
    {"mpi.goods", "goods"},
    {"mpi.goodsPartsNo", "goodsPartsNo"},
    {"mpi.searchNo", "searchNo"},
    {"mpi.searchSelNo", "searchSelNo"},
    {"mpi.goodsBackFront", "goodsBackFront"},
    {"mpi.goodsAllEdit", "goodsAllEdit"},
    {"mpi.goodsDisplayLabel", "goodsDisplayLabel"},
    {"mpi.goodsThumbName", "goodsThumbName"},
    {"mpi.goodsThumbName2", "goodsThumbName2"},
    {"mpi.goodsPictFileName", "goodsPictFileName"},
    {"mpi.goodsPictPartsLabel", "goodsPictPartsLabel"},
    {"mpi.goodsPictPartsCut", "goodsPictPartsCut"},
    {"mpi.goodsPictPartsBending", "goodsPictPartsBending"},
    {"mpi.goodsPictPartsDesign1", "goodsPictPartsDesign1"},
    {"mpi.goodsPictPartsDesign2", "goodsPictPartsDesign2"},
    {"mpi.goodsPictMask", "goodsPictMask"},
    {"mpi.goodsType", "goodsType"},
    {"mpi.goodsLabel", "goodsLabel"},
    {"mpi.goodsDrawSize", "goodsDrawSize"},
    {"psize.name", "goodsPaperSizeName"},
    {"psize.sizeH", "paperH"},
    {"psize.sizeW", "paperW"},
    {"mpi.paperFieldsNo", "paperFieldsNo"},
    {"mpi.paperLocationType", "paperLocationType"},
    {"mpi.paperFieldsHNo", "paperFieldsHNo"},
    {"mpi.paperFieldsWNo", "paperFieldsWNo"},
    {"mpi.paperOnePieceH", "paperOnePieceH"},
    {"mpi.paperOnePieceW", "paperOnePieceW"},
    {"mpi.paperUnfiliedSpaceU", "paperUnfiliedSpaceU"},
    {"mpi.paperUnfiliedSpaceD", "paperUnfiliedSpaceD"},
    {"mpi.paperUnfiliedSpaceL", "paperUnfiliedSpaceL"},
    {"mpi.paperUnfiliedSpaceR", "paperUnfiliedSpaceR"},
    {"mpi.paperUnfiliedSpaceUD", "paperUnfiliedSpaceUD"},
    {"mpi.paperUnfiliedSpaceLR", "paperUnfiliedSpaceLR"},
    {"mpi.partsUrl", "partsUrl"},
    {"mpi.jan_code", "jan_code"},
};

// Result names that stand for a column of a joined table.
constexpr ResultColumn kResultAliases[] = {
    {"mc.name", "category"},
    {"psize.name", "goodsPaperSizeName"},
    {"psize.sizeH", "paperH"},
    {"psize.sizeW", "paperW"},
};

// Plain names that only one joined table has.
constexpr const char* kCategoryOnly[] = {"categoryId", "thumbnail"};
constexpr const char* kPaperSizeOnly[] = {"paperSizeId", "etcId", "sizeH", "sizeW"};
// Paper product columns that other tables have too: only qualified.
constexpr const char* kSharedPaperColumns[] = {"id", "create_at", "update_at"};
// Columns of the recent list's derived table.
constexpr const char* kRecentColumns[] = {"event_contents3", "id", "createat"};
constexpr const char* kRecentPlain[] = {"event_contents3", "createat"};

// The keyword unit's columns.
constexpr const char* kKeywordColumns[] = {"mpi.goods", "mpi.searchSelNo", "mpi.searchNo", "mpi.goodsPartsNo",
                                           "mpi.goodsDisplayLabel"};

template <typename List>
std::optional<std::string> pick(const List& names, std::string_view wanted, std::string_view prefix) {
  for (const char* name : names) {
    if (wanted == name) return std::string(prefix) + name;
  }
  return std::nullopt;
}

// `prefix` + the schema's own spelling of `column` when `table` has it.
std::optional<std::string> tableColumn(std::string_view table, std::string_view column, std::string_view prefix) {
  const schema::Table* found = schema::findTable(table);
  if (found == nullptr) return std::nullopt;
  for (const schema::Column& c : found->columns) {
    if (c.name == column) return std::string(prefix) + std::string(c.name);
  }
  return std::nullopt;
}

std::optional<std::string> qualifiedColumn(std::string_view alias, std::string_view column, ConditionScope scope) {
  if (alias == "mpi") return tableColumn("paper_infos", column, "mpi.");
  if (alias == "mc") return tableColumn("categories", column, "mc.");
  if (alias == "psize") return tableColumn("paper_size_infos", column, "psize.");
  if (alias == "ll" && scope == ConditionScope::kRecentList) return pick(kRecentColumns, column, "ll.");
  return std::nullopt;
}

std::optional<std::string> plainColumn(std::string_view key, ConditionScope scope) {
  for (const ResultColumn& alias : kResultAliases) {
    if (key == alias.name) return std::string(alias.expression);
  }
  if (auto column = pick(kCategoryOnly, key, "mc.")) return column;
  if (auto column = pick(kPaperSizeOnly, key, "psize.")) return column;
  if (scope == ConditionScope::kRecentList) {
    if (auto column = pick(kRecentPlain, key, "ll.")) return column;
  }
  if (pick(kSharedPaperColumns, key, "")) return std::nullopt;
  return tableColumn("paper_infos", key, "mpi.");
}

std::string buildBaseSql() {
  std::string sql = "SELECT ";
  bool first = true;
  for (const ResultColumn& column : kResultColumns) {
    if (!first) sql += ", ";
    first = false;
    sql += column.expression;
    sql += " AS ";
    sql += column.name;
  }
  sql +=
      " FROM paper_infos mpi"
      " INNER JOIN categories mc ON mpi.category_id = mc.categoryId"
      " INNER JOIN paper_size_infos psize ON mpi.paperSizeInfo_id = psize.paperSizeId";
  return sql;
}

}  // namespace

const std::string& paperBaseSql() {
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
  terms_.push_back("(" + column + " = ? OR " + column + " = ?)");
  values_.emplace_back("1");
  values_.emplace_back("13");
}

void Conditions::anyCategory() { terms_.push_back("mpi.category_id <> ''"); }

void Conditions::keyword(const std::string& keyword) {
  std::string term = "(";
  for (const char* column : kKeywordColumns) {
    if (term.size() > 1) term += " OR ";
    term += column;
    term += " LIKE ?";
    values_.emplace_back("%" + keyword + "%");
  }
  terms_.push_back(term + ")");
}

std::string Conditions::whereClause() const {
  if (terms_.empty()) return std::string();
  std::string clause = " WHERE ";
  for (size_t i = 0; i < terms_.size(); ++i) {
    if (i > 0) clause += " AND ";
    clause += terms_[i];
  }
  return clause;
}

}  // namespace tessavo
