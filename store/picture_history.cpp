#include "store/picture_history.h"

#include "store/database_bracket.h"

namespace tessavo {
namespace {

constexpr const char* kInsertSql =
    "INSERT INTO pict_generic_history_infos (id, topLevelId, thumbUrl, imageUrl) VALUES (0, 0, ?, ?)";

}  // namespace

Status PictureHistory::recordUse(const std::string& thumbUrl, const std::string& imageUrl) {
  DatabaseBracket db(database_);
  return db.write(kInsertSql, {thumbUrl, imageUrl});
}

}  // namespace tessavo
