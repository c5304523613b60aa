#include "store/picture_history.h"

#include "store/catalogue_tables.h"
#include "store/database_bracket.h"

namespace tessavo {
namespace {

const std::string kInsertSql =
    sqlText({"INSERT INTO ", kPictHistoryTable, " (id, topLevelId, thumbUrl, imageUrl) VALUES (0, 0, ?, ?)"});

}  // namespace

Status PictureHistory::recordUse(const std::string& thumbUrl, const std::string& imageUrl) {
  DatabaseBracket db(database_);
  return db.write(kInsertSql, {thumbUrl, imageUrl});
}

}  // namespace tessavo
