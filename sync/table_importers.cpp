#include "sync/table_importers.h"

#include "pictures/generic_group_infos.h"
#include "platform/log.h"
#include "store/catalogue.h"
#include "store/catalogue_tables.h"
#include "store/record_import.h"

namespace tessavo {

Status importCatalogueTable(Catalogue& catalogue, size_t position, const RecordList& records) {
  if (position >= kUpdateTableCount) {
    logFormat("No importer for table position %zu", position);
    return Status::invalidArgument("no importer for this table position");
  }
  const std::string_view table = kUpdateTables[position];
  // Two tables do more than their schema's rule; the others are stored by it.
  if (table == kPaperTable) return catalogue.paperInfos().importData(records);
  if (table == kGenericGroupTable) return GenericGroupInfos(catalogue).importData(records);
  return importRecords(catalogue.database(), table, records).fault;
}

}  // namespace tessavo
