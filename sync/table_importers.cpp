#include "sync/table_importers.h"

#include "platform/log.h"
#include "sync/template_infos.h"

namespace tessavo {

void importCatalogueTable(size_t position, const RecordList& records) {
  switch (position) {
    case 8:
      TemplateInfos().importData(records);
      return;
    default:
      logFormat("No importer for table position %zu yet; %zu records not stored", position, records.size());
      return;
  }
}

}  // namespace tessavo
