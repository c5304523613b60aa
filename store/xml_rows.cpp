#include "store/xml_rows.h"

#include <cassert>

#include "store/schema.h"

namespace tessavo {

void appendElement(std::string& text, std::string_view indent, std::string_view name, std::string_view value) {
  text += indent;
  text += '<';
  text += name;
  text += '>';
  text += value;
  text += "</";
  text += name;
  text += ">\n";
}

std::string selectList(std::string_view table, std::span<const XmlElement> elements, std::string_view prefix) {
  // Only the assertions use the table, so a release build neither checks the names nor reports an
  // unknown one.
  [[maybe_unused]] const schema::Table* found = schema::findTable(table);
  assert(found != nullptr);
  std::string list;
  for (const XmlElement& element : elements) {
    assert(schema::hasColumn(*found, element.column));
    if (!list.empty()) list += ", ";
    list += prefix;
    list += element.column;
  }
  return list;
}

int resultIndex(std::span<const XmlElement> elements, std::string_view column) {
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].column == column) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Writes one row in `frame`; `value(i)` is the text of result column i.
template <typename ColumnValue>
void appendFramedRow(std::string& text, std::span<const XmlElement> elements, const XmlRowFrame& frame, size_t row,
                     const ColumnValue& value) {
  text += frame.open;
  if (frame.numbered) appendElement(text, frame.indent, "pno", std::to_string(row));
  for (size_t i = 0; i < elements.size(); ++i) {
    const XmlElement& element = elements[i];
    if (element.name.empty()) continue;
    const auto& columnValue = value(i);
    if (columnValue) {
      appendElement(text, frame.indent, element.name, *columnValue);
    } else if (element.whenNull == WhenNull::kEmptyElement) {
      appendElement(text, frame.indent, element.name, "");
    }
  }
  text += frame.close;
}

}  // namespace

void appendRow(std::string& text, const Statement& query, std::span<const XmlElement> elements,
               const XmlRowFrame& frame, size_t row) {
  assert(query.columnCount() == static_cast<int>(elements.size()));
  appendFramedRow(text, elements, frame, row, [&query](size_t i) { return query.columnText(static_cast<int>(i)); });
}

void appendRow(std::string& text, const XmlRow& values, std::span<const XmlElement> elements, const XmlRowFrame& frame,
               size_t row) {
  assert(values.size() == elements.size());
  appendFramedRow(text, elements, frame, row,
                  [&values](size_t i) -> const std::optional<std::string>& { return values[i]; });
}

void appendRows(std::string& text, const std::vector<XmlRow>& rows, std::span<const XmlElement> elements,
                const XmlRowFrame& frame) {
  for (size_t row = 0; row < rows.size(); ++row) appendRow(text, rows[row], elements, frame, row);
}

size_t appendRows(std::string& text, Statement& query, std::span<const XmlElement> elements, const XmlRowFrame& frame) {
  size_t row = 0;
  // The row number starts at 0 and ends as the count of rows written. Any step result other than a
  // row ends the loop.
  for (; query.nextRow(); ++row) appendRow(text, query, elements, frame, row);
  return row;
}

}  // namespace tessavo
