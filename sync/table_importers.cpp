/*
 * Turns a table position into a call of that table's importer, made as a temporary for the one
 * call. The position alone picks the importer and the records are not examined, so the case
 * numbers must stay in step with the order of kUpdateTables; a shifted number would feed one
 * table's records to another.
 */
#include "sync/table_importers.h"

#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"
#include "platform/log.h"
#include "store/paper_infos.h"
#include "store/reference_tables.h"
#include "sync/template_infos.h"

namespace tessavo {

void importCatalogueTable(size_t position, const RecordList& records) {
  switch (position) {
    case 0:
      KbnInfos().importData(records);
      return;
    case 1:
      Categories().importData(records);
      return;
    case 2:
      PaperSizeInfos().importData(records);
      return;
    case 3:
      PaperInfos().importData(records);
      return;
    case 4:
      PaperGroupInfos().importData(records);
      return;
    case 5:
      PictGroupInfos().importData(records);
      return;
    case 6:
      GenericGroupInfos().importData(records);
      return;
    case 7:
      PaperRelations().importData(records);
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
      // The records are dropped here, and the caller gets no sign of it but the log line.
      logFormat("No importer for table position %zu", position);
      return;
  }
}

}  // namespace tessavo
