#include "store/reference_tables.h"

#include "store/database_bracket.h"
#include "store/record_import.h"

namespace tessavo {
namespace {

// The classification every paper relation is stored with.
constexpr const char* kRelationKbn = "3";

constexpr const char* kCategoryQuery = "SELECT id, categoryId, name, thumbnail FROM categories";
constexpr const char* kPaperSizeQuery =
    "SELECT id, paperSizeId, name, sizeH, sizeW FROM paper_size_infos WHERE paperSizeId  <> 13";

// "<open>value</close>" and a line feed; NULL gives the empty element.
void appendLine(std::string& text, const char* open, const std::optional<std::string>& value, const char* close) {
  text += open;
  text += value.value_or(std::string());
  text += close;
  text += '\n';
}

}  // namespace

void KbnInfos::importData(const RecordList& records) {
  static const ImportRule rule{"kbn_infos", fromRecord({"id", "kbn", "kbnId", "name", "create_at", "update_at"}),
                               fromRecord({"kbn", "kbnId", "name", "update_at"})};
  importRecords(rule, records);
}

void Categories::importData(const RecordList& records) {
  static const ImportRule rule{"categories",
                               fromRecord({"id", "categoryId", "name", "thumbnail", "create_at", "update_at"}),
                               fromRecord({"categoryId", "name", "thumbnail", "update_at"})};
  importRecords(rule, records);
}

std::string Categories::list() {
  std::string text = "<categoryList>\n";
  {
    DatabaseBracket bracket;
    Statement query(bracket.connection(), kCategoryQuery);
    while (query.nextRow()) {
      text += "  <categoryInfo>\n";
      appendLine(text, "  <pno>", query.columnText(0), "</pno>");
      appendLine(text, "  <category>", query.columnText(1), "</category>");
      appendLine(text, "  <label>", query.columnText(2), "</label>");
      appendLine(text, "  <thumbnail>", query.columnText(3), "</thumbnail>");
      appendLine(text, "  <image>", query.columnText(3), "</image>");
      text += "</categoryInfo>\n";
    }
  }
  text += "</categoryList>\n";
  return text;
}

void PaperSizeInfos::importData(const RecordList& records) {
  static const ImportRule rule{
      "paper_size_infos",
      fromRecord({"id", "paperSizeId", "name", "etcId", "sizeH", "sizeW", "create_at", "update_at"}),
      fromRecord({"paperSizeId", "name", "etcId", "sizeH", "sizeW", "update_at"})};
  importRecords(rule, records);
}

std::string PaperSizeInfos::list() {
  std::string text = "<paperSize>\n";
  {
    DatabaseBracket bracket;
    Statement query(bracket.connection(), kPaperSizeQuery);
    while (query.nextRow()) {
      text += "  <sizeInfo>\n";
      appendLine(text, "  <id>", query.columnText(1), "</id>");
      appendLine(text, "  <name>", query.columnText(2), "</name>");
      appendLine(text, "  <sizeH>", query.columnText(3), "</sizeH>");
      appendLine(text, "  <sizeW>", query.columnText(4), "</sizeW>");
      text += "</sizeInfo>\n";
    }
  }
  text += "</paperSize>\n";
  return text;
}

void PaperGroupInfos::importData(const RecordList& records) {
  static const ImportRule rule{"paper_group_infos",
                               fromRecord({"id", "paperGroupId", "name", "create_at", "update_at"}),
                               fromRecord({"paperGroupId", "name", "update_at"})};
  importRecords(rule, records);
}

void PaperRelations::importData(const RecordList& records) {
  static const ImportRule rule{
      "paper_relation2s",
      {fromRecord("id"), fixedColumn("kbn", kRelationKbn), fromRecord("goodsPartsNo"), fromRecord("itemId"),
       fromRecord("create_at"), fromRecord("update_at")},
      {fixedColumn("kbn", kRelationKbn), fromRecord("goodsPartsNo"), fromRecord("itemId"), fromRecord("update_at")}};
  importRecords(rule, records);
}

}  // namespace tessavo
