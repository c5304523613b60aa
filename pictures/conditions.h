// Conditions of the picture library requests.
//
// The picture requests carry name=value items ("topLevelId=3&subLevelId=2"),
// which the routes read (pictureConditions of route/catalogue_requests.h).
// Each item becomes a condition of a store query (store/table_rows.h) whose
// column must be one of the queried table's columns in the catalogue schema.
// Pure function, callable from any thread.
#pragma once

#include <string_view>

#include "route/catalogue_requests.h"

namespace tessavo {

// True when `name` is exactly one of the columns of catalogue table `table`.
bool isColumnOf(std::string_view table, std::string_view name);

}  // namespace tessavo
