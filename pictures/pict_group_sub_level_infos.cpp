#include "pictures/pict_group_sub_level_infos.h"

#include <array>

#include "pictures/picture_list.h"
#include "store/database_bracket.h"
#include "store/record_import.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = "pict_group_sub_level_infos";

const ImportRule kSubLevelImport{
    "pict_group_sub_level_infos",
    fromRecord({
      "id", "topLevelId", "subLevelId", "name", "folder", "create_at", "update_at"}),
    fromRecord({
      "topLevelId", "subLevelId", "name", "folder", "update_at"})};

constexpr std::string_view kOrderBy = "topLevelId, subLevelId";

// The result columns of the group list with their elements, in result order.
struct GroupElement {
  std::string_view column;
  std::string_view open;
  std::string_view close;
};
constexpr std::array<GroupElement, 4> kGroupElements = {{
    {"topLevelId", "    <topLevelId>", "</topLevelId>\n"},
    {"subLevelId", "    <subLevelId>", "</subLevelId>\n"},
    {"name", "    <name>", "</name>\n"},
    {"folder", "    <folder>", "</folder>\n"},
}};

}  // namespace

void PictGroupSubLevelInfos::importData(const RecordList& records) { importRecords(kSubLevelImport, records); }

std::string PictGroupSubLevelInfos::list(const std::optional<std::string>& condition) {
  std::string reply = kSubLevelListOpen;
  auto item = condition ? readNameValue(std::string_view(*condition).substr(0, condition->find('&'))) : std::nullopt;
  if (item && isColumnOf(kTable, item->name)) {
    DatabaseBracket db;
    std::string sql = "SELECT topLevelId, subLevelId, name, folder FROM ";
    sql += kTable;
    sql += " WHERE " + item->name + " = ? ORDER BY ";
    sql += kOrderBy;
    Statement query(db.connection(), sql);
    if (query.bindAll({item->value})) {
      for (size_t row = 0; query.nextRow(); ++row) {
        reply += "  <subLevelInfo>\n    <pno>";
        reply += std::to_string(row);
        reply += "</pno>\n";
        for (int column = 0; column < static_cast<int>(kGroupElements.size()); ++column) {
          auto value = query.columnText(column);
          if (!value) continue;
          reply += kGroupElements[column].open;
          reply += *value;
          reply += kGroupElements[column].close;
        }
        reply += "</subLevelInfo>\n";
      }
    }
  }
  reply += kSubLevelListClose;
  return reply;
}

std::string PictGroupSubLevelInfos::images(const std::optional<std::string>& conditions) {
  return groupFolderImages(kTable, kOrderBy, conditions);
}

}  // namespace tessavo
