// Picture history: the pictures used on this computer.
//
// PictGroupGenericHistoryInfos records a used picture (its thumbnail and
// image addresses, keyed by the thumbnail address, first recording wins) in
// pict_generic_history_infos, and lists the recorded pictures, oldest first,
// as a picture list whose every entry carries pno 99 (the sub-level key of
// the recently used pictures entry of the generic material list).
//
// The object keeps no state; each call is one database bracket, on the
// connection queue.
#pragma once

#include <string>

#include "pictures/conditions.h"
#include "route/catalogue_requests.h"

namespace tessavo {

class Catalogue;

class PictGroupGenericHistoryInfos {
 public:
  explicit PictGroupGenericHistoryInfos(Catalogue& catalogue) : catalogue_(catalogue) {}
  // Records the picture of `use` (its addresses decoded, as pictureUse of
  // route/catalogue_requests.h reads them from "/dbAccess/PICT_HISTORY@thumb=T&image=I").
  // A thumbnail address already recorded keeps its row. A database that
  // cannot store the row (sqlite/statement.h) stores nothing, logged with the
  // reason.
  void importData(const PictureUse& use);

  // The recorded pictures matching `condition` (historyCondition of
  // route/catalogue_requests.h, not decoded; "topLevelId=0" selects all),
  // oldest first. Absent, or a name that is no column: the empty picture list.
  std::string images(const std::optional<RequestItem>& condition);

 private:
  Catalogue& catalogue_;
};

}  // namespace tessavo
