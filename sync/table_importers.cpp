#include "sync/table_importers.h"

#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"
#include "platform/log.h"
#include "store/paper_infos.h"
#include "store/reference_tables.h"
#include "sync/template_infos.h"

namespace tessavo {

Status importCatalogueTable(CatalogueDatabase& database, size_t position, const RecordList& records) {
  switch (position) {
    case 0:
      return KbnInfos(database).importData(records);
    case 1:
      return Categories(database).importData(records);
    case 2:
      return PaperSizeInfos(database).importData(records);
    case 3:
      return PaperInfos(database).importData(records);
    case 4:
      return PaperGroupInfos(database).importData(records);
    case 5:
      return PictGroupInfos(database).importData(records);
    case 6:
      return GenericGroupInfos(database).importData(records);
    case 7:
      return PaperRelations(database).importData(records);
    case 8:
      return TemplateInfos(database).importData(records);
    case 9:
      return PictGroupTopLevelInfos(database).importData(records);
    case 10:
      return PictGroupSubLevelInfos(database).importData(records);
    default:
      logFormat("No importer for table position %zu", position);
      return Status::invalidArgument("no importer for this table position");
  }
}

}  // namespace tessavo
