#include "pictures/pict_group_top_level_infos.h"

#include <array>

#include "pictures/picture_list.h"
#include "store/database_bracket.h"
#include "store/record_import.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = "pict_group_top_level_infos";

const ImportRule kTopLevelImport{
    "pict_group_top_level_infos",
    fromRecord({
      "id", "topLevelId", "paperGroupId", "name", "folder", "thumbnailUrl", "thumbnailHitUrl",
      "thumbnailUpUrl", "thumbnailDisUrl", "thumbnailClickUrl", "create_at", "update_at"}),
    fromRecord({
      "topLevelId", "paperGroupId", "name", "folder", "thumbnailUrl", "thumbnailHitUrl", "thumbnailUpUrl",
      "thumbnailDisUrl", "thumbnailClickUrl", "update_at"})};

const ImportRule kPictGroupImport{
    "pict_group_infos",
    fromRecord({
      "id", "pictGroupId", "pictCategoryId", "paperGroupId", "folder", "thumbnailUrl", "thumbnailHitUrl",
      "thumbnailUpUrl", "thumbnailDisUrl", "thumbnailClickUrl", "create_at", "update_at"}),
    fromRecord({
      "pictGroupId", "pictCategoryId", "paperGroupId", "folder", "thumbnailUrl", "thumbnailHitUrl",
      "thumbnailUpUrl", "thumbnailDisUrl", "thumbnailClickUrl", "update_at"})};

// Ordering of the tab list and of the picture folders.
constexpr std::string_view kOrderBy = "topLevelId";

// The element written for a result column of the tab query; none for
// paperGroupId and thumbnailDisUrl.
struct TabElement {
  std::string_view column;
  std::string_view open;
  std::string_view close;
};
constexpr std::array<TabElement, 7> kTabElements = {{
    {"topLevelId", "    <topLevelId>", "</topLevelId>\n"},
    {"name", "    <name>", "</name>\n"},
    {"folder", "    <folder>", "</folder>\n"},
    {"thumbnailUrl", "    <thumbnail>", "</thumbnail>\n"},
    {"thumbnailHitUrl", "    <thumbnailH>", "</thumbnailH>\n"},
    {"thumbnailUpUrl", "    <thumbnailP>", "</thumbnailP>\n"},
    {"thumbnailClickUrl", "    <thumbnailS>", "</thumbnailS>\n"},
}};

const TabElement* tabElement(std::string_view column) {
  for (const auto& element : kTabElements)
    if (element.column == column) return &element;
  return nullptr;
}

}  // namespace

void PictGroupTopLevelInfos::importData(const RecordList& records) { importRecords(kTopLevelImport, records); }

void PictGroupInfos::importData(const RecordList& records) { importRecords(kPictGroupImport, records); }

std::string PictGroupTopLevelInfos::getBaseSql() {
  return "SELECT DISTINCT t.topLevelId AS topLevelId, t.paperGroupId AS paperGroupId, t.name AS name, "
         "t.folder AS folder, t.thumbnailUrl AS thumbnailUrl, t.thumbnailHitUrl AS thumbnailHitUrl, "
         "t.thumbnailUpUrl AS thumbnailUpUrl, t.thumbnailDisUrl AS thumbnailDisUrl, "
         "t.thumbnailClickUrl AS thumbnailClickUrl "
         "FROM pict_group_top_level_infos t "
         "INNER JOIN paper_relation2s r ON t.paperGroupId = r.itemId AND r.kbn = 3 "
         "WHERE r.goodsPartsNo IN (SELECT goodsPartsNo FROM paper_infos WHERE searchSelNo = ?) "
         "OR r.goodsPartsNo = ?";
}

std::string PictGroupTopLevelInfos::list(const std::optional<std::string>& selector) {
  std::string reply = kTopLevelListOpen;
  auto item = selector ? readNameValue(std::string_view(*selector).substr(0, selector->find('&'))) : std::nullopt;
  if (item) {
    DatabaseBracket db;
    Statement query(db.connection(), getBaseSql() + " ORDER BY t.topLevelId");
    if (query.bindAll({item->value, item->value})) {
      for (size_t row = 0; query.nextRow(); ++row) {
        reply += "  <topLevelInfo>\n    <pno>";
        reply += std::to_string(row);
        reply += "</pno>\n";
        for (int column = 0; column < query.columnCount(); ++column) {
          const TabElement* element = tabElement(query.columnName(column));
          auto value = query.columnText(column);
          if (!element || !value) continue;
          reply += element->open;
          reply += *value;
          reply += element->close;
        }
        reply += "  </topLevelInfo>\n";
      }
    }
  }
  reply += kTopLevelListClose;
  return reply;
}

std::string PictGroupTopLevelInfos::images(const std::optional<std::string>& conditions) {
  return groupFolderImages(kTable, kOrderBy, conditions);
}

}  // namespace tessavo
