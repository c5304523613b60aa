#include "store/template_rows.h"

#include "store/catalogue_tables.h"
#include "store/database_bracket.h"

namespace tessavo {
namespace {

const std::string kTemplatesOfPart =
    sqlText({"SELECT t.templateInfoId, t.templateName, t.goodsThumbName, t.templateUrl, t.thumbnailUrl FROM ",
             kTemplateTable, " t LEFT JOIN ", kPaperTable, " p ON t.goodsThumbName = p.goodsThumbName ",
             "WHERE p.goodsPartsNo = ? ORDER BY t.templateInfoId ASC"});

}  // namespace

std::vector<TemplateRow> TemplateRows::ofPart(const std::string& partsNo) {
  std::vector<TemplateRow> rows;
  DatabaseBracket db(database_);
  Statement query(db.connection(), kTemplatesOfPart);
  if (!query.ok() || !query.bindAll({partsNo})) return rows;
  while (query.nextRow()) {
    TemplateRow& row = rows.emplace_back();
    for (size_t column = 0; column < row.size(); ++column) row[column] = query.columnText(static_cast<int>(column));
  }
  return rows;
}

}  // namespace tessavo
