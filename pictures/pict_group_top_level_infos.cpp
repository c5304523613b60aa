#include "pictures/pict_group_top_level_infos.h"

#include "pictures/group_elements.h"
#include "pictures/picture_list.h"
#include "store/catalogue.h"
#include "store/catalogue_tables.h"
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
  return importRecords(catalogue_.database(), kTable, records).fault;
}

Status PictGroupInfos::importData(const RecordList& records) {
  return importRecords(catalogue_.database(), kPictGroupTable, records).fault;
}

std::string PictGroupTopLevelInfos::list(const std::optional<RequestItem>& selector) {
  std::string reply = kTopLevelListOpen;
  if (selector)
    appendRows(reply, catalogue_.tableRows().topLevelTabsOf(kTabElements, selector->value), kTabElements, kTabFrame);
  reply += kTopLevelListClose;
  return reply;
}

std::string PictGroupTopLevelInfos::images(const std::optional<RequestItems>& conditions) {
  return groupFolderImages(catalogue_, kTable, kOrderBy, conditions);
}

}  // namespace tessavo
