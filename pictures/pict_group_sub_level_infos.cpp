#include "pictures/pict_group_sub_level_infos.h"

#include "pictures/picture_list.h"
#include "store/catalogue.h"
#include "store/catalogue_tables.h"
#include "store/record_import.h"
#include "store/xml_rows.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = kSubLevelTable;

constexpr std::string_view kOrderBy = "topLevelId, subLevelId";

// The result columns of the group list with their elements, in result order.
constexpr XmlElement kGroupElements[] = {
    {"topLevelId", "topLevelId"},
    {"subLevelId", "subLevelId"},
    {"name", "name"},
    {"folder", "folder"},
};
constexpr XmlRowFrame kGroupFrame{"  <subLevelInfo>\n", "</subLevelInfo>\n", "    ", true};

}  // namespace

Status PictGroupSubLevelInfos::importData(const RecordList& records) {
  return importRecords(catalogue_.database(), kTable, records).fault;
}

std::string PictGroupSubLevelInfos::list(const std::optional<RequestItem>& item) {
  std::string reply = kSubLevelListOpen;
  if (item && isColumnOf(kTable, item->key)) {
    const std::vector<XmlRow> rows =
        catalogue_.tableRows().rowsWhere(kTable, kGroupElements, {{item->key, item->value}}, kOrderBy);
    appendRows(reply, rows, kGroupElements, kGroupFrame);
  }
  reply += kSubLevelListClose;
  return reply;
}

std::string PictGroupSubLevelInfos::images(const std::optional<RequestItems>& conditions) {
  return groupFolderImages(catalogue_, kTable, kOrderBy, conditions);
}

}  // namespace tessavo
