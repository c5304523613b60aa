/*
 * Turns the rows of a prepared query into indented XML text. The table from paperColumns() drives
 * the work: entry i describes result column i, so that table and the query's select list must keep
 * the same order. The list reply passes over the rows once, while the detail reply passes twice
 * because its row count is written ahead of the parts blocks.
 */
#include "store/paper_reply.h"

#include <cassert>
#include <optional>
#include <string_view>

#include "store/paper_columns.h"
#include "store/xml_rows.h"

namespace tessavo {
namespace {

constexpr std::string_view kIndent = "    ";

// Writes one result column's element(s) by `write`.
void writeColumn(std::string& text, PaperWrite write, std::string_view element,
                 const std::optional<std::string>& value) {
  switch (write) {
    case PaperWrite::kNothing:
      break;
    case PaperWrite::kValue:
      if (value) appendElement(text, kIndent, element, *value);
      break;
    case PaperWrite::kEmptyWhenNull:
      appendElement(text, kIndent, element, value.value_or(""));
      break;
    case PaperWrite::kAlwaysEmpty:
      appendElement(text, kIndent, element, "");
      break;
    // The same value goes out twice, first under kNumberElement and then under the column's own
    // element; NULL writes neither.
    case PaperWrite::kNumberThenValue:
      if (value) {
        appendElement(text, kIndent, kNumberElement, *value);
        appendElement(text, kIndent, element, *value);
      }
      break;
  }
}

// Writes the current row's elements of a product list block or of a parts block.
void writeRow(std::string& text, const Statement& query, bool partsBlock) {
  const std::span<const PaperColumn> columns = paperColumns();
  // Columns are matched by position alone; in debug builds this catches a differing count, but not
  // a changed order.
  assert(query.columnCount() == static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    const PaperColumn& column = columns[i];
    const PaperWrite write = partsBlock ? column.inParts : column.inList;
    if (write == PaperWrite::kNothing) continue;
    // A column without a partsElement keeps its ordinary element name in the parts block.
    const std::string_view element = partsBlock && !column.partsElement.empty() ? column.partsElement : column.element;
    writeColumn(text, write, element, query.columnText(static_cast<int>(i)));
  }
}

// Writes the detail's common elements from the current row, with `rows` as its count.
void writeCommon(std::string& text, const Statement& query, size_t rows) {
  const std::span<const PaperColumn> columns = paperColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const PaperColumn& column = columns[i];
    if (column.common == PaperCommon::kNo) continue;
    const std::optional<std::string> value = query.columnText(static_cast<int>(i));
    // NULL leaves the element out, the row count included: the count is written only if its column
    // holds a value.
    if (!value) continue;
    if (column.common == PaperCommon::kRowCount) {
      appendElement(text, kIndent, kNumberElement, std::to_string(rows));
    } else {
      appendElement(text, kIndent, column.element, *value);
    }
  }
}

}  // namespace

std::string productListReply(Statement& query) {
  std::string text = "<PAPER_INFO>\n";
  while (query.nextRow()) {
    text += "  <PAPER_GOODS>\n";
    writeRow(text, query, false);
    text += "  </PAPER_GOODS>\n";
  }
  text += "  </PAPER_INFO>\n";
  return text;
}

std::string detailReply(Statement& query) {
  size_t rows = 0;
  while (query.nextRow()) ++rows;
  // Counting has used up the rows; go back to the first one for writing.
  query.rewind();

  std::string text = "<PAPER_INFO>\n  <PAPER_GOODS>\n";
  bool first = true;
  while (query.nextRow()) {
    // Only the first row supplies the common elements: with three rows they are written once,
    // followed by three parts blocks.
    if (first) {
      first = false;
      writeCommon(text, query, rows);
    }
    text += "    <PAPER_GOODS_PARTS>\n";
    writeRow(text, query, true);
    text += "  </PAPER_GOODS_PARTS>\n";
  }
  text += "  </PAPER_GOODS>\n  </PAPER_INFO>\n";
  return text;
}

}  // namespace tessavo
