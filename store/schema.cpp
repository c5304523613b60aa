#include "store/schema.h"

#include <string>

namespace tessavo::schema {
namespace {

// Declared exactly as the catalogue has always declared them; the column
// "Unfilied" spelling is the server feed's.
constexpr Column kKbnInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"kbn", "INTEGER"},
    {"kbnId", "INTEGER"},
    {"name", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kCategories[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"categoryId", "INTEGER"},
    {"name", "TEXT"},
    {"thumbnail", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPaperSizeInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"paperSizeId", "INTEGER"},
    {"name", "TEXT"},
    {"etcId", "INTEGER"},
    {"sizeH", "float"},
    {"sizeW", "float"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kModifyKinds[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"modifyKind", "INTEGER"},
    {"name", "TEXT"},
    {"thumbnail", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPaperInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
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
    {"paperLocationType", "INTEGER"},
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
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
    {"jan_code", "TEXT"},
};
constexpr Column kPaperGroupInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"paperGroupId", "INTEGER"},
    {"name", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPictGroupInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"pictGroupId", "INTEGER"},
    {"pictCategoryId", "INTEGER"},
    {"paperGroupId", "INTEGER"},
    {"folder", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    {"thumbnailHitUrl", "TEXT"},
    {"thumbnailUpUrl", "TEXT"},
    {"thumbnailDisUrl", "TEXT"},
    {"thumbnailClickUrl", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kGenericGroupInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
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
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPaperRelation2s[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"kbn", "INTEGER"},
    {"goodsPartsNo", "TEXT"},
    {"itemId", "INTEGER"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kLogs[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"mac_address", "TEXT"},
    {"event_type", "INTEGER"},
    {"event_contents1", "TEXT"},
    {"event_contents2", "TEXT"},
    {"event_contents3", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kTemplateInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"templateInfoId", "INTEGER"},
    {"templateName", "TEXT"},
    {"goodsThumbName", "TEXT"},
    {"templateUrl", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPictGroupTopLevelInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"topLevelId", "INTEGER"},
    {"paperGroupId", "INTEGER"},
    {"name", "TEXT"},
    {"folder", "TEXT"},
    {"thumbnailUrl", "TEXT"},
    {"thumbnailHitUrl", "TEXT"},
    {"thumbnailUpUrl", "TEXT"},
    {"thumbnailDisUrl", "TEXT"},
    {"thumbnailClickUrl", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPictGroupSubLevelInfos[] = {
    {"id", "INTEGER PRIMARY KEY"},
    {"topLevelId", "INTEGER"},
    {"subLevelId", "INTEGER"},
    {"name", "TEXT"},
    {"folder", "TEXT"},
    {"create_at", "TEXT"},
    {"update_at", "TEXT"},
};
constexpr Column kPictGenericHistoryInfos[] = {
    {"id", "INTEGER"},
    {"topLevelId", "INTEGER"},
    {"thumbUrl", "TEXT PRIMARY KEY"},
    {"imageUrl", "TEXT"},
};

constexpr Table kTables[] = {
    {"kbn_infos", kKbnInfos},
    {"categories", kCategories},
    {"paper_size_infos", kPaperSizeInfos},
    {"modify_kinds", kModifyKinds},
    {"paper_infos", kPaperInfos},
    {"paper_group_infos", kPaperGroupInfos},
    {"pict_group_infos", kPictGroupInfos},
    {"generic_group_infos", kGenericGroupInfos},
    {"paper_relation2s", kPaperRelation2s},
    {"logs", kLogs},
    {"template_infos", kTemplateInfos},
    {"pict_group_top_level_infos", kPictGroupTopLevelInfos},
    {"pict_group_sub_level_infos", kPictGroupSubLevelInfos},
    {"pict_generic_history_infos", kPictGenericHistoryInfos},
};

}  // namespace

std::span<const Table> tables() { return kTables; }

const Table* findTable(std::string_view name) {
  for (const Table& table : kTables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

bool hasColumn(const Table& table, std::string_view column) {
  for (const Column& c : table.columns) {
    if (c.name == column) return true;
  }
  return false;
}

std::string createStatement(const Table& table) {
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
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace tessavo::schema
