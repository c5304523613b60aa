// The catalogue's tables by name, and the order of the update pass: one registry.
//
// Every table of the catalogue database is named here once; the schema
// (store/schema.h) gives each its columns, their types and how the import
// writes them. The tables the catalogue server feeds are listed in the order
// of the update pass: a table's place in kUpdateTables is its position in the
// pass, the feed list its records are read into (sync/feed_reader.h) and the
// access type of its request (sync/network_access.h); the pass's counts and
// positions derive from this list. A statement's text names its tables
// through these constants, composed once with sqlText. Constant data, any
// thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace tessavo {

inline constexpr std::string_view kKbnTable = "kbn_infos";
inline constexpr std::string_view kCategoryTable = "categories";
inline constexpr std::string_view kPaperSizeTable = "paper_size_infos";
inline constexpr std::string_view kModifyKindTable = "modify_kinds";
inline constexpr std::string_view kPaperTable = "paper_infos";
inline constexpr std::string_view kPaperGroupTable = "paper_group_infos";
inline constexpr std::string_view kPictGroupTable = "pict_group_infos";
inline constexpr std::string_view kGenericGroupTable = "generic_group_infos";
inline constexpr std::string_view kPaperRelationTable = "paper_relation2s";
inline constexpr std::string_view kLogTable = "logs";
inline constexpr std::string_view kTemplateTable = "template_infos";
inline constexpr std::string_view kTopLevelTable = "pict_group_top_level_infos";
inline constexpr std::string_view kSubLevelTable = "pict_group_sub_level_infos";
inline constexpr std::string_view kPictHistoryTable = "pict_generic_history_infos";

// The column of paper_infos with a product's code, which older catalogues lack.
inline constexpr std::string_view kJanCodeColumn = "jan_code";

// The tables of the update pass, in pass order.
inline constexpr std::string_view kUpdateTables[] = {
    kKbnTable,          kCategoryTable,      kPaperSizeTable, kPaperTable,    kPaperGroupTable, kPictGroupTable,
    kGenericGroupTable, kPaperRelationTable, kTemplateTable,  kTopLevelTable, kSubLevelTable,
};
inline constexpr size_t kUpdateTableCount = std::size(kUpdateTables);

// The position of `table` in the update pass; kUpdateTableCount when the pass has no such table.
constexpr size_t updatePosition(std::string_view table) {
  for (size_t i = 0; i < kUpdateTableCount; ++i) {
    if (kUpdateTables[i] == table) return i;
  }
  return kUpdateTableCount;
}

// Where paper_infos stands in the pass: its records' pictures are fetched before it is imported.
inline constexpr size_t kPaperTablePosition = updatePosition(kPaperTable);

// The text of a statement: `pieces` (SQL text and the table names above) joined in order.
inline std::string sqlText(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace tessavo
