// The importers of the catalogue update, by table position.
//
// Position p of the pass (kUpdateTables) is imported by the table class of
// that table: KbnInfos, Categories, PaperSizeInfos, PaperInfos,
// PaperGroupInfos, PictGroupInfos, GenericGroupInfos, PaperRelations,
// TemplateInfos, PictGroupTopLevelInfos, PictGroupSubLevelInfos. Main loop
// (the update pass); each importer opens and closes the database itself.
// The result is the importer's: not ok when the database failed and the
// table was not stored whole.
#pragma once

#include <cstddef>

#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class CatalogueDatabase;

// Hands `records` to the importer of the table at `position` (0..10).
Status importCatalogueTable(CatalogueDatabase& database, size_t position, const RecordList& records);

}  // namespace tessavo
