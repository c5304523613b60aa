// Sub-level picture groups: the groups inside a top-level tab.
//
// PictGroupSubLevelInfos stores the groups the catalogue server sends
// (pict_group_sub_level_infos), lists the groups that match one name=value
// condition (for the editor, and for the material download, which reads the
// folder of each listed group), and lists the picture files of the matching
// groups from their folders under "sozai4_S".
//
// The object keeps no state; each call is one database bracket. importData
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

// Opening and closing lines of the sub-level group list.
inline constexpr const char* kSubLevelListOpen = "<pictGroupSubLevelInfos>\n";
inline constexpr const char* kSubLevelListClose = "</pictGroupSubLevelInfos>\n";

class PictGroupSubLevelInfos {
 public:
  // The table in `catalogue`, whose picture lists read the material below
  // the catalogue's data folder (none without one: images lists nothing).
  explicit PictGroupSubLevelInfos(Catalogue& catalogue) : catalogue_(catalogue) {}

  // Stores `records` in list order: insert, else update the row with the
  // record's id (create_at kept); stops at the first record with no keys.
  // Not ok when the database failed and the list was not stored whole.
  Status importData(const RecordList& records);

  // The groups matching `condition` (e.g. topLevelId = 4), by topLevelId
  // then subLevelId. Absent (a missing or malformed condition), or a name
  // that is no column: the empty list.
  std::string list(const std::optional<RequestItem>& condition);

  // The picture files of the groups matching every name=value item of
  // `conditions`, one level deep per group folder, folders taken by
  // topLevelId then subLevelId. Absent (malformed): the empty picture list.
  std::string images(const std::optional<RequestItems>& conditions);

 private:
  Catalogue& catalogue_;
};

}  // namespace tessavo
