// Record-list import of the picture library tables.
//
// Each record of a feed is inserted with its values bound in column order;
// when the insert does not complete (above all because its id exists), the
// row with the record's id is updated instead. Stops at the first record
// with no keys. One database bracket per list; call it outside any bracket,
// from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "store/record.h"

namespace tessavo {

// Which columns an import writes: all of them on insert (in column order,
// `id` first), `updateColumns` on update of the row found by `id`.
struct RecordImport {
  std::string_view table;
  std::vector<std::string_view> insertColumns;
  std::vector<std::string_view> updateColumns;
};

// Stores `records` into `spec.table`. A key missing from a record stores NULL.
void importRecordList(const RecordImport& spec, const RecordList& records);

}  // namespace tessavo
