// Top-level picture groups: the tabs of the picture library.
//
// PictGroupTopLevelInfos stores the tabs the catalogue server sends
// (pict_group_top_level_infos), lists the tabs that apply to a paper
// product, and lists the picture files of the tabs that match name=value
// conditions from the group folders under "sozai4_S". PictGroupInfos stores
// the older picture group table pict_group_infos, which no request reads.
//
// The objects keep no state; each call is one database bracket. importData
// runs on the catalogue update's thread; list and images on the connection
// queue. Failures give the reply's opening and closing lines only.
#pragma once

#include <optional>
#include <string>

#include "pictures/conditions.h"
#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class Catalogue;

class PictGroupTopLevelInfos {
 public:
  // The table in `catalogue`, whose picture lists read the material below
  // the catalogue's data folder (none without one: images lists nothing).
  explicit PictGroupTopLevelInfos(Catalogue& catalogue) : catalogue_(catalogue) {}

  // Stores `records` in list order: insert, else update the row with the
  // record's id (create_at kept); stops at the first record with no keys.
  // Not ok when the database failed and the list was not stored whole.
  Status importData(const RecordList& records);

  // The tabs for the paper product named by the value of `selector` (a
  // search part number or a product part number), in ascending topLevelId,
  // each listed once. Absent (a missing or malformed selector): the empty
  // tab list.
  std::string list(const std::optional<RequestItem>& selector);

  // The picture files of the tabs matching every name=value item of
  // `conditions`, one level deep per group folder. Absent (an item without
  // "=") or an item naming no column: the empty picture list.
  std::string images(const std::optional<RequestItems>& conditions);

 private:
  Catalogue& catalogue_;
};

class PictGroupInfos {
 public:
  explicit PictGroupInfos(Catalogue& catalogue) : catalogue_(catalogue) {}
  // Stores `records` into pict_group_infos like PictGroupTopLevelInfos::importData.
  Status importData(const RecordList& records);

 private:
  Catalogue& catalogue_;
};

// Opening and closing lines of the tab list.
inline constexpr const char* kTopLevelListOpen = "<pictGroupTopLevelInfos>\n";
inline constexpr const char* kTopLevelListClose = "  </pictGroupTopLevelInfos>\n";

}  // namespace tessavo
