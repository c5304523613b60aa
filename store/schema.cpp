#include "store/schema.h"

#include <string>

#include "store/catalogue_tables.h"

namespace tessavo::schema {
namespace {

// The columns most tables share. The import inserts id and create_at but never
// sets them again on an existing row.
constexpr Column kId{"id", "INTEGER PRIMARY KEY", Import::kInsertOnly};
constexpr Column kCreateAt{"create_at", "TEXT", Import::kInsertOnly};
// Uses the default import, so unlike create_at it is set again when an existing row is updated.
constexpr Column kUpdateAt{"update_at", "TEXT"};

// Declared exactly as the catalogue has always declared them; the column
// "Unfilied" spelling is the server feed's.
constexpr Column kKbnInfos[] = {
    kId, {"kbn", "INTEGER"}, {"kbnId", "INTEGER"}, {"name", "TEXT"}, kCreateAt, kUpdateAt,
};
constexpr Column kCategories[] = {
    kId, {"categoryId", "INTEGER"}, {"name", "TEXT"}, {"thumbnail", "TEXT"}, kCreateAt, kUpdateAt,
};
constexpr Column kPaperSizeInfos[] = {
    kId,
    {"paperSizeId", "INTEGER"},
    {"name", "TEXT"},
    {"etcId", "INTEGER"},
    {"sizeH", "float"},
    {"sizeW", "float"},
    kCreateAt,
    kUpdateAt,
};
constexpr Column kModifyKinds[] = {
    kId, {"modifyKind", "INTEGER"}, {"name", "TEXT"}, {"thumbnail", "TEXT"}, kCreateAt, kUpdateAt,
};
constexpr Column kPaperInfos[] = {
    kId,
    {"paperInfoId", "INTEGER"},
    {"category_id", "INTEGER"},
    {"goods", "TEXT"},
    {"goodsPartsNo", "TEXT"},
    {"searchNo", "TEXT"},
    {"searchSelNo", "TEXT"},
    {"goodsBackFront", "TEXT"},
    {"goodsAllEdit", "TEXT"},
    {"goodsDisplayLabel", "TEXT"},
    {"goodsThumbName", "TEXT"},
    {"goodsThumbName2", "TEXT"},
    {"goodsPictFileName", "TEXT"},
    {"goodsPictPartsLabel", "TEXT"},
    {"goodsPictPartsCut", "TEXT"},
    {"goodsPictPartsBending", "TEXT"},
    {"goodsPictPartsDesign1", "TEXT"},
    {"goodsPictPartsDesign2", "TEXT"},
    {"goodsPictMask", "TEXT"},
    {"goodsType", "TEXT"},
    {"goodsLabel", "TEXT"},
    {"goodsDrawSize", "INTEGER"},
    {"paperSizeInfo_id", "INTEGER"},
    {"templateInfo_id", "INTEGER"},
    {"paperFieldsNo", "INTEGER"},
    {"paperLocationType", "INTEGER", Import::kNever},
    {"paperFieldsHNo", "INTEGER"},
    {"paperFieldsWNo", "INTEGER"},
    {"paperOnePieceH", "REAL"},
    {"paperOnePieceW", "REAL"},
    {"paperUnfiliedSpaceU", "REAL"},
    {"paperUnfiliedSpaceD", "REAL"},
    {"paperUnfiliedSpaceL", "REAL"},
    {"paperUnfiliedSpaceR", "REAL"},
    {"paperUnfiliedSpaceUD", "REAL"},
    {"paperUnfiliedSpaceLR", "REAL"},
    {"partsUrl", "TEXT"},
    kCreateAt,
    kUpdateAt,
    {kJanCodeColumn, "TEXT"},
};
constexpr Column kPaperGroupInfos[] = {
    kId, {"paperGroupId", "INTEGER"}, {"name", "TEXT"}, kCreateAt, kUpdateAt,
};
constexpr Column kPictGroupInfos[] = {
    kId,
    {"pictGroupId", "INTEGER"},
    {"pictCategoryId", "INTEGER"},
    {"paperGroupId", "INTEGER"},
    {"folder", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    {"thumbnailHitUrl", "TEXT"},
    {"thumbnailUpUrl", "TEXT"},
    {"thumbnailDisUrl", "TEXT"},
    {"thumbnailClickUrl", "TEXT"},
    kCreateAt,
    kUpdateAt,
};
constexpr Column kGenericGroupInfos[] = {
    kId,
    {"groupInfoId", "INTEGER"},
    {"kbn", "INTEGER"},
    {"level", "TEXT"},
    {"subLevel", "TEXT"},
    {"hasSubLevel", "TEXT"},
    {"name", "TEXT"},
    {"folder", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    {"thumbnailHitUrl", "TEXT"},
    {"thumbnailUpUrl", "TEXT"},
    {"thumbnailDisUrl", "TEXT"},
    {"thumbnailClickUrl", "TEXT"},
    {"create_at", "TEXT"},  // set again by every update of the row
    kUpdateAt,
};
// Every paper relation is stored with this classification, whatever the record holds.
constexpr const char* kRelationKbn = "3";
// The fixed kbn replaces the record's value on insert and on update. It is bound as text, and the
// column's INTEGER affinity turns "3" into the number 3.
constexpr Column kPaperRelation2s[] = {
    kId,
    {"kbn", "INTEGER", Import::kInsertAndUpdate, kRelationKbn},
    {"goodsPartsNo", "TEXT"},
    {"itemId", "INTEGER"},
    kCreateAt,
    kUpdateAt,
};
constexpr Column kLogs[] = {
    kId,
    {"mac_address", "TEXT"},
    {"event_type", "INTEGER"},
    {"event_contents1", "TEXT"},
    {"event_contents2", "TEXT"},
    {"event_contents3", "TEXT"},
    kCreateAt,
    kUpdateAt,
};
constexpr Column kTemplateInfos[] = {
    kId,
    {"templateInfoId", "INTEGER"},
    {"templateName", "TEXT"},
    {"goodsThumbName", "TEXT"},
    {"templateUrl", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    kCreateAt,
    kUpdateAt,
};
constexpr Column kPictGroupTopLevelInfos[] = {
    kId,
    {"topLevelId", "INTEGER"},
    {"paperGroupId", "INTEGER"},
    {"name", "TEXT"},
    {"folder", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    {"thumbnailHitUrl", "TEXT"},
    {"thumbnailUpUrl", "TEXT"},
    {"thumbnailDisUrl", "TEXT"},
    {"thumbnailClickUrl", "TEXT"},
    kCreateAt,
    kUpdateAt,
};
constexpr Column kPictGroupSubLevelInfos[] = {
    kId,       {"topLevelId", "INTEGER"}, {"subLevelId", "INTEGER"}, {"name", "TEXT"}, {"folder", "TEXT"}, kCreateAt,
    kUpdateAt,
};
// Here thumbUrl is the primary key, so one thumbUrl text can be held by one row at most, while id
// is a plain column that may repeat or be NULL.
constexpr Column kPictGenericHistoryInfos[] = {
    {"id", "INTEGER"},
    {"topLevelId", "INTEGER"},
    {"thumbUrl", "TEXT PRIMARY KEY"},
    {"imageUrl", "TEXT"},
};

constexpr Table kTables[] = {
    {kKbnTable, kKbnInfos},
    {kCategoryTable, kCategories},
    {kPaperSizeTable, kPaperSizeInfos},
    {kModifyKindTable, kModifyKinds},
    {kPaperTable, kPaperInfos},
    {kPaperGroupTable, kPaperGroupInfos},
    {kPictGroupTable, kPictGroupInfos},
    {kGenericGroupTable, kGenericGroupInfos},
    {kPaperRelationTable, kPaperRelation2s},
    {kLogTable, kLogs},
    {kTemplateTable, kTemplateInfos},
    {kTopLevelTable, kPictGroupTopLevelInfos},
    {kSubLevelTable, kPictGroupSubLevelInfos},
    {kPictHistoryTable, kPictGenericHistoryInfos},
};

// Every table of the update pass is a table of the schema.
constexpr bool everyUpdateTableIsInTheSchema() {
  for (std::string_view name : kUpdateTables) {
    bool found = false;
    for (const Table& table : kTables) found = found || table.name == name;
    if (!found) return false;
  }
  return true;
}
static_assert(everyUpdateTableIsInTheSchema());

constexpr Index kIndexes[] = {
    {"paper_infos_searchSelNo", kPaperTable, "searchSelNo"},
    {"paper_infos_paperInfoId", kPaperTable, "paperInfoId"},
    {"categories_categoryId", kCategoryTable, "categoryId"},
    {"paper_size_infos_paperSizeId", kPaperSizeTable, "paperSizeId"},
    {"logs_recent_uses", kLogTable, "mac_address, event_type, event_contents3, create_at"},
};

}  // namespace

std::span<const Table> tables() { return kTables; }

std::span<const Index> indexes() { return kIndexes; }

std::string createIndexStatement(const Index& index) {
  std::string sql = "CREATE INDEX IF NOT EXISTS ";
  sql += index.name;
  sql += " ON ";
  sql += index.table;
  sql += " (";
  sql += index.columns;
  sql += ")";
  return sql;
}

const Table* findTable(std::string_view name) {
  for (const Table& table : kTables) {
    // Points into kTables, so the caller must not free it; the name has to match exactly, case
    // included.
    if (table.name == name) return &table;
  }
  return nullptr;
}

bool hasColumn(const Table& table, std::string_view column) {
  for (const Column& c : table.columns) {
    // Case matters here, although SQLite ignores it in column names: "categoryid" is not found in
    // categories.
    if (c.name == column) return true;
  }
  return false;
}

std::string createStatement(const Table& table) {
  // IF NOT EXISTS leaves a table already in the database as it is, so a column added to the arrays
  // above does not reach an existing table through this statement.
  std::string sql = "CREATE TABLE IF NOT EXISTS ";
  sql += table.name;
  sql += " (";
  bool first = true;
  for (const Column& c : table.columns) {
    if (!first) sql += ", ";
    first = false;
    sql += c.name;
    sql += ' ';
    sql += c.type;
  }
  sql += ")";
  return sql;
}

bool isPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Explicit ASCII ranges keep the answer independent of the locale and refuse the bytes of
    // non-ASCII letters.
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit passes from the second character on: "image2" is plain, "2image" is not.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace tessavo::schema
