// Generic material groups: picture material that does not depend on the
// paper product, as a tree of groups of two kinds (kbn 4 for the front
// lists, kbn 1 for the back lists).
//
// GenericGroupInfos stores the groups the catalogue server sends
// (generic_group_infos, kbn "true"/"false" stored as 1/0), lists the kind-4
// groups under a level (adding the recently used pictures entry at the top
// of the tree), lists all kind-1 groups, and lists the picture files of the
// matching groups, walking their folders under "sozai4_S/汎用素材/" (kind 4)
// or "sozai/汎用素材/" (kind 1) depth first.
//
// The object keeps no state; each call is one database bracket. importData
// runs on the catalogue update's thread, the others on the connection
// queue. Failures give the reply's opening and closing lines only.
#pragma once

#include <optional>
#include <string>

#include "pictures/conditions.h"
#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class Catalogue;

// Opening and closing lines of the group list.
inline constexpr const char* kGenGroupListOpen = "<genGroupList>\n";
inline constexpr const char* kGenGroupListClose = "</genGroupList>\n";

// The generic material folder of each kind, appended as text to the product data folder.
inline constexpr const char* kFrontGenericFolder = "/sozai4_S/\xE6\xB1\x8E\xE7\x94\xA8\xE7\xB4\xA0\xE6\x9D\x90/";
inline constexpr const char* kBackGenericFolder = "/sozai/\xE6\xB1\x8E\xE7\x94\xA8\xE7\xB4\xA0\xE6\x9D\x90/";

class GenericGroupInfos {
 public:
  // The table in `catalogue`, whose picture lists read the material below
  // the catalogue's data folder (none without one: images lists nothing).
  explicit GenericGroupInfos(Catalogue& catalogue) : catalogue_(catalogue) {}

  // Stores `records` in list order with kbn normalised ("false" anywhere ->
  // "0", else "true" anywhere -> "1"): insert, else update the row with the
  // record's id (create_at updated too); stops at the first empty record.
  // Not ok when the database failed and the list was not stored whole.
  Status importData(const RecordList& records);

  // The kind-4 groups matching every name=value item of `conditions` (a
  // name containing "subLevel" tests `level`), in id order; when the first
  // group's level is "0", the recently used pictures entry follows. Absent
  // (a missing or malformed condition): the empty group list.
  std::string list(std::optional<RequestItems> conditions);

  // Every kind-1 group in id order.
  std::string backlist();

  // The picture files (names with an extension) under the folders of the
  // groups of kind 1 (`back`) or 4 selected by `conditions`: an item whose
  // name contains "level" selects by subLevel, or asks for the recently used
  // pictures (value containing "99": nothing listed here); another item
  // counts only when its value contains "mac_address". No condition, or
  // absent (a malformed key): the empty picture list.
  std::string images(bool back, std::optional<RequestItems> conditions);

 private:
  Catalogue& catalogue_;
};

}  // namespace tessavo
