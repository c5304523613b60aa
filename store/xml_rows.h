// XML list replies written from query rows: one element a line, values as
// stored, without escaping.
//
// A list's element table names, in order, the result columns of its query
// and the element each is written as; selectList builds the query's column
// list from the same table, so that result column i is element i and a
// column name is written once. An element with no name is selected (for
// DISTINCT, ordering or the caller's own use) but not written. Pure
// functions over a prepared statement, run inside the caller's bracket, or
// over rows already read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/statement.h"

namespace tessavo {

// What a NULL value writes.
enum class WhenNull { kLeaveOut, kEmptyElement };

struct XmlElement {
  std::string_view column;     // a column of the list's table
  std::string_view name = {};  // the element; empty: selected, not written
  WhenNull whenNull = WhenNull::kLeaveOut;
};

// "<indent><name>value</name>" and a line feed.
void appendElement(std::string& text, std::string_view indent, std::string_view name, std::string_view value);

// "a, b, c": the columns of `elements` in order, each after `prefix` ("t."
// or ""). Every column must be one of schema table `table`.
std::string selectList(std::string_view table, std::span<const XmlElement> elements, std::string_view prefix = "");

// The position of `column` in `elements`, as a result column index; -1 when absent.
int resultIndex(std::span<const XmlElement> elements, std::string_view column);

// How each row of a list is framed.
struct XmlRowFrame {
  std::string_view open;    // e.g. "  <subLevelInfo>\n"
  std::string_view close;   // e.g. "</subLevelInfo>\n"
  std::string_view indent;  // before each element line
  bool numbered;            // a "pno" element with the row's number first
};

// Writes the current row of `query` (selected by selectList(elements)) in
// `frame`, element i from result column i; `row` is its number (from 0).
void appendRow(std::string& text, const Statement& query, std::span<const XmlElement> elements,
               const XmlRowFrame& frame, size_t row);

// Steps through `query` and writes every row; returns the number of rows.
size_t appendRows(std::string& text, Statement& query, std::span<const XmlElement> elements, const XmlRowFrame& frame);

// One row read from a query: each result column's text, absent for NULL.
using XmlRow = std::vector<std::optional<std::string>>;

// appendRow for a row already read (one value per element).
void appendRow(std::string& text, const XmlRow& values, std::span<const XmlElement> elements, const XmlRowFrame& frame,
               size_t row);
// Writes every one of `rows`, numbered from 0.
void appendRows(std::string& text, const std::vector<XmlRow>& rows, std::span<const XmlElement> elements,
                const XmlRowFrame& frame);

}  // namespace tessavo
