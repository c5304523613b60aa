#include "pictures/pict_group_generic_history_infos.h"

#include "pictures/picture_list.h"
#include "platform/log.h"
#include "route/path_pieces.h"
#include "store/database_bracket.h"
#include "store/xml_rows.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = "pict_generic_history_infos";

constexpr const char* kInsertSql =
    "INSERT INTO pict_generic_history_infos (id, topLevelId, thumbUrl, imageUrl) VALUES (0, 0, ?, ?)";

// The recorded pictures as listed, oldest recording first; every one carries
// the number 99, the recently used pictures' sub-level key.
constexpr XmlElement kHistoryElements[] = {
    {"thumbUrl", "thumbUrl", WhenNull::kEmptyElement},
    {"imageUrl", "imageUrl", WhenNull::kEmptyElement},
};
constexpr XmlRowFrame kHistoryFrame{"  <pictInfo>\n    <pno>99</pno>\n", "  </pictInfo>\n", "    ", false};

}  // namespace

void PictGroupGenericHistoryInfos::importData(const std::string& path) {
  auto decoded = percentDecode(path);
  auto part = decoded ? atPart(*decoded) : std::nullopt;
  auto items = part ? pathItems(*part) : std::vector<std::string>{};
  auto thumb = items.size() >= 2 ? itemValue(items[0]) : std::nullopt;
  auto image = items.size() >= 2 ? itemValue(items[1]) : std::nullopt;
  if (!thumb || !image) {
    logLine("PICT_HISTORY request without a thumbnail and an image address; nothing recorded");
    return;
  }
  DatabaseBracket db;
  // A thumbnail address already recorded fails the insert for its own sake: no line.
  const Status recorded = db.write(kInsertSql, {*thumb, *image});
  if (isDatabaseFault(recorded)) {
    logLine("Picture use not recorded: the database could not store it (" + recorded.message() + ")");
  }
}

std::string PictGroupGenericHistoryInfos::images(const std::string& path) {
  std::string reply(kPictInfoListOpen);
  auto part = atPart(path);
  auto item = part && part->find('&') == std::string::npos ? readNameValue(*part) : std::nullopt;
  if (item && isColumnOf(kTable, item->name)) {
    DatabaseBracket db;
    // Oldest recording first: the table's row order.
    Statement query(db.connection(), "SELECT " + selectList(kTable, kHistoryElements) + " FROM " + std::string(kTable) +
                                         " WHERE " + item->name + " = ? ORDER BY rowid");
    if (query.bindAll({item->value})) appendRows(reply, query, kHistoryElements, kHistoryFrame);
  }
  reply += kPictInfoListClose;
  return reply;
}

}  // namespace tessavo
