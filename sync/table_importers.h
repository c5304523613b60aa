// The importers of the catalogue update, by table position.
//
// Position p of the pass (kUpdateTables) is imported by the table class of
// that table: KbnInfos, Categories, PaperSizeInfos, PaperInfos,
// PaperGroupInfos, PictGroupInfos, GenericGroupInfos, PaperRelations,
// TemplateInfos, PictGroupTopLevelInfos, PictGroupSubLevelInfos. Main loop
// (the update pass); each importer opens and closes the database itself.
#pragma once

#include <cstddef>

#include "store/record.h"

namespace tessavo {

// Hands `records` to the importer of the table at `position` (0..10).
void importCatalogueTable(size_t position, const RecordList& records);

}  // namespace tessavo
