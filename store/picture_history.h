// The recently used pictures: one row of pict_generic_history_infos per
// thumbnail address.
//
// One bracket per call, outside any open bracket; any thread.
#pragma once

#include <string>

#include "platform/status.h"

namespace tessavo {

class CatalogueDatabase;

class PictureHistory {
 public:
  // The table in `database`, which must outlive this object.
  explicit PictureHistory(CatalogueDatabase& database) : database_(database) {}

  // Records the use of the picture `imageUrl` shown as `thumbUrl` (both as
  // stored, decoded). Ok when recorded; a database fault (isDatabaseFault,
  // sqlite/statement.h) when the database could not store it; another failure
  // when the row was refused for its values (a thumbnail already recorded).
  Status recordUse(const std::string& thumbUrl, const std::string& imageUrl);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
