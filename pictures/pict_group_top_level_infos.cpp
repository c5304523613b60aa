#include "pictures/pict_group_top_level_infos.h"

#include "pictures/group_elements.h"
#include "pictures/picture_list.h"
#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/record_import.h"
#include "store/xml_rows.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = kTopLevelTable;

// Ordering of the tab list and of the picture folders.
constexpr std::string_view kOrderBy = "topLevelId";

// The result columns of the tab query, with the elements of the tab list;
// paperGroupId and thumbnailDisUrl are selected (they count for DISTINCT)
// but not written.
constexpr XmlElement kTabElements[] = {
    {"topLevelId", "topLevelId"},
    {"paperGroupId"},
    {"name", "name"},
    {"folder", "folder"},
    {"thumbnailUrl", kThumbnailElement},
    {"thumbnailHitUrl", kThumbnailHitElement},
    {"thumbnailUpUrl", kThumbnailUpElement},
    {"thumbnailDisUrl"},
    {"thumbnailClickUrl", kThumbnailClickElement},
};
constexpr XmlRowFrame kTabFrame{"  <topLevelInfo>\n", "  </topLevelInfo>\n", "    ", true};

}  // namespace

Status PictGroupTopLevelInfos::importData(const RecordList& records) {
  return importRecords(database_, kTable, records).fault;
}

Status PictGroupInfos::importData(const RecordList& records) {
  return importRecords(database_, kPictGroupTable, records).fault;
}

std::string PictGroupTopLevelInfos::getBaseSql() {
  return "SELECT DISTINCT " + selectList(kTable, kTabElements, "t.") + " FROM " + std::string(kTable) +
         " t "
         "INNER JOIN paper_relation2s r ON t.paperGroupId = r.itemId AND r.kbn = 3 "
         "WHERE r.goodsPartsNo IN (SELECT goodsPartsNo FROM paper_infos WHERE searchSelNo = ?) "
         "OR r.goodsPartsNo = ?";
}

std::string PictGroupTopLevelInfos::list(const std::optional<std::string>& selector) {
  std::string reply = kTopLevelListOpen;
  auto item = selector ? readNameValue(std::string_view(*selector).substr(0, selector->find('&'))) : std::nullopt;
  if (item) {
    DatabaseBracket db(database_);
    Statement query(db.connection(), getBaseSql() + " ORDER BY t.topLevelId");
    if (query.bindAll({item->value, item->value})) appendRows(reply, query, kTabElements, kTabFrame);
  }
  reply += kTopLevelListClose;
  return reply;
}

std::string PictGroupTopLevelInfos::images(const std::optional<std::string>& conditions) {
  return groupFolderImages(database_, dataFolder_, kTable, kOrderBy, conditions);
}

}  // namespace tessavo
