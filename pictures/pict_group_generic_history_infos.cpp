#include "pictures/pict_group_generic_history_infos.h"

#include <array>

#include "http/path_pieces.h"
#include "pictures/picture_list.h"
#include "platform/log.h"
#include "store/database_bracket.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = "pict_generic_history_infos";

constexpr const char* kInsertSql =
    "INSERT INTO pict_generic_history_infos (id, topLevelId, thumbUrl, imageUrl) VALUES (0, 0, ?, ?)";

// The number every recorded picture is listed with: the recently used pictures' sub-level key.
constexpr std::string_view kRecentPno = "99";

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
  db.insert(kInsertSql, {*thumb, *image});
}

std::string PictGroupGenericHistoryInfos::images(const std::string& path) {
  std::string reply(kPictInfoListOpen);
  auto part = atPart(path);
  auto item = part && part->find('&') == std::string::npos ? readNameValue(*part) : std::nullopt;
  if (item && isColumnOf(kTable, item->name)) {
    DatabaseBracket db;
    // Oldest recording first: the table's row order.
    Statement query(db.connection(),
                    "SELECT thumbUrl, imageUrl FROM pict_generic_history_infos WHERE " + item->name +
                        " = ? ORDER BY rowid");
    if (query.bindAll({item->value})) {
      while (query.nextRow()) {
        reply += "  <pictInfo>\n    <pno>";
        reply += kRecentPno;
        reply += "</pno>\n    <thumbUrl>";
        reply += query.columnText(0).value_or("");
        reply += "</thumbUrl>\n    <imageUrl>";
        reply += query.columnText(1).value_or("");
        reply += "</imageUrl>\n  </pictInfo>\n";
      }
    }
  }
  reply += kPictInfoListClose;
  return reply;
}

}  // namespace tessavo
