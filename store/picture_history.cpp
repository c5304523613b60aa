#include "store/picture_history.h"

#include "store/database_bracket.h"

namespace tessavo {
namespace {

constexpr const char* kInsertSql =
    "INSERT INTO pict_generic_history_infos (id, topLevelId, thumbUrl, imageUrl) VALUES (0, 0, ?, ?)";

}  // namespace

Status recordPictureUse(CatalogueDatabase& database, const std::string& thumbUrl, const std::string& imageUrl) {
  DatabaseBracket db(database);
  return db.write(kInsertSql, {thumbUrl, imageUrl});
}

}  // namespace tessavo
