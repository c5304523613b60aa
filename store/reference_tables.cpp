#include "store/reference_tables.h"

#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/record_import.h"
#include "store/xml_rows.h"

namespace tessavo {
namespace {


// Both lists write NULL as the empty element, two spaces in.
constexpr XmlElement kCategoryElements[] = {
    {"id", "pno", WhenNull::kEmptyElement},          {"categoryId", "category", WhenNull::kEmptyElement},
    {"name", "label", WhenNull::kEmptyElement},      {"thumbnail", "thumbnail", WhenNull::kEmptyElement},
    {"thumbnail", "image", WhenNull::kEmptyElement},
};
constexpr XmlRowFrame kCategoryFrame{"  <categoryInfo>\n", "</categoryInfo>\n", "  ", false};

constexpr XmlElement kPaperSizeElements[] = {
    {"paperSizeId", "id", WhenNull::kEmptyElement},
    {"name", "name", WhenNull::kEmptyElement},
    {"sizeH", "sizeH", WhenNull::kEmptyElement},
    {"sizeW", "sizeW", WhenNull::kEmptyElement},
};
constexpr XmlRowFrame kPaperSizeFrame{"  <sizeInfo>\n", "</sizeInfo>\n", "  ", false};
// The paper size the list never shows.
constexpr std::string_view kUnlistedSize = "13";

// "<open>" rows of `sql` "<close>"; the rows are left out when the database
// is not open or the query fails.
std::string listReply(CatalogueDatabase& database, std::string_view open, const std::string& sql,
                      std::span<const XmlElement> elements, const XmlRowFrame& frame, std::string_view close) {
  std::string text(open);
  {
    DatabaseBracket bracket(database);
    Statement query(bracket.connection(), sql);
    appendRows(text, query, elements, frame);
  }
  text += close;
  return text;
}

}  // namespace

Status KbnInfos::importData(const RecordList& records) { return importRecords(database_, kKbnTable, records).fault; }

Status Categories::importData(const RecordList& records) {
  return importRecords(database_, kCategoryTable, records).fault;
}

std::string Categories::list() {
  static const std::string sql =
      "SELECT " + selectList(kCategoryTable, kCategoryElements) + " FROM " + std::string(kCategoryTable);
  return listReply(database_, "<categoryList>\n", sql, kCategoryElements, kCategoryFrame, "</categoryList>\n");
}

Status PaperSizeInfos::importData(const RecordList& records) {
  return importRecords(database_, kPaperSizeTable, records).fault;
}

std::string PaperSizeInfos::list() {
  static const std::string sql = "SELECT " + selectList(kPaperSizeTable, kPaperSizeElements) + " FROM " +
                                 std::string(kPaperSizeTable) + " WHERE paperSizeId <> " + std::string(kUnlistedSize);
  return listReply(database_, "<paperSize>\n", sql, kPaperSizeElements, kPaperSizeFrame, "</paperSize>\n");
}

Status PaperGroupInfos::importData(const RecordList& records) {
  return importRecords(database_, kPaperGroupTable, records).fault;
}

Status PaperRelations::importData(const RecordList& records) {
  return importRecords(database_, kPaperRelationTable, records).fault;
}

}  // namespace tessavo
