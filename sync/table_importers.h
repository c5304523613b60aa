// The importers of the catalogue update, by table position.
//
// The table at position p of the pass (kUpdateTables, store/catalogue_tables.h)
// is stored by the insert-or-update rule its schema gives it
// (store/record_import.h); paper_infos by PaperInfos (the jan_code upgrade
// and the keyword index besides) and generic_group_infos by
// GenericGroupInfos (its kbn values normalised). Main loop (the update
// pass); each import opens and closes the database itself.
// The result is the importer's: not ok when the database failed and the
// table was not stored whole.
#pragma once

#include <cstddef>

#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class Catalogue;

// Hands `records` to the importer of the table at `position` (0..10).
Status importCatalogueTable(Catalogue& catalogue, size_t position, const RecordList& records);

}  // namespace tessavo
