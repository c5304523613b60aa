#include "sync/table_importers.h"

#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"
#include "platform/log.h"
#include "sync/template_infos.h"

namespace tessavo {

void importCatalogueTable(size_t position, const RecordList& records) {
  switch (position) {
    case 5:
      PictGroupInfos().importData(records);
      return;
    case 6:
      GenericGroupInfos().importData(records);
      return;
    case 8:
      TemplateInfos().importData(records);
      return;
    case 9:
      PictGroupTopLevelInfos().importData(records);
      return;
    case 10:
      PictGroupSubLevelInfos().importData(records);
      return;
    default:
      logFormat("No importer for table position %zu yet; %zu records not stored", position, records.size());
      return;
  }
}

}  // namespace tessavo
