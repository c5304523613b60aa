// The template table.
//
// TemplateInfos imports the template records of the catalogue update into
// `template_infos`, lists the templates of a paper product part number with
// the local paths of their downloaded files ("/dbAccess/TEMPLATE_LIST"), and
// returns a template file's bytes as hexadecimal text
// ("/dbAccess/TEMPLATE_DATA"). Stateless: each call may use a new object.
// list and getData run on the connection queue, importData on the main loop;
// each call is one database bracket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class Catalogue;

// Name of the template folder in the product data folder.
inline constexpr const char* kTemplateFolderName = "template";
// What the list shows for a file that has not been downloaded.
inline constexpr const char* kNoTemplateFile = "NO_DATA";

class TemplateInfos {
 public:
  // The table in `catalogue`, whose list and file reads look below the
  // catalogue's data folder (none without one: no file is found).
  explicit TemplateInfos(Catalogue& catalogue) : catalogue_(catalogue) {}

  // Stores the records (insert, else update by `id`, keeping `create_at`),
  // stopping at the first record without keys. Not ok when the database
  // failed and the list was not stored whole.
  Status importData(const RecordList& records);

  // The template list of part number `partsNo`; without one (logged), the
  // empty list.
  std::string list(const std::optional<std::string>& partsNo);

  // The bytes of the template file at `path` as upper-case hex; "" when the
  // path is absent, not inside the template folder, or unreadable.
  std::string getData(const std::optional<std::string>& path);

  // The local path of the template file named by the last path component of
  // `url`, decoded once as the download stores it: the data folder +
  // "/template/" + name. Absent without a data folder.
  std::optional<std::string> localFilePath(std::string_view url) const;

 private:
  Catalogue& catalogue_;
};

// Bytes as text, two upper-case hex digits per byte, no separators.
std::string serializeDeviceToken(std::string_view bytes);

}  // namespace tessavo
