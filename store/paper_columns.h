// The result columns of the paper product query and how the product replies
// write each of them: the one list of what the search, recent list and
// detail select and answer.
//
// A row names a column of paper_infos (mpi) or of a joined table,
// categories (mc) or paper_size_infos (psize), by its schema name; the base
// query (store/paper_query.h) selects "<table>.<column> AS <name>" in this
// order, so result column i is row i. Constant data, any thread.
#pragma once

#include <span>
#include <string_view>

namespace tessavo {

// How one block of a reply writes a result column.
enum class PaperWrite {
  kNothing,          // not written
  kValue,            // the value; nothing when NULL
  kEmptyWhenNull,    // the value; the empty element when NULL
  kAlwaysEmpty,      // the empty element, whatever the value
  kNumberThenValue,  // kNumberElement and then the element, same value; nothing when NULL
};

// What the detail's common block, written once from the first row, takes from a column.
enum class PaperCommon { kNo, kValue, kRowCount };

struct PaperColumn {
  std::string_view table;    // "mpi", "mc" or "psize"
  std::string_view column;   // its schema column
  std::string_view name;     // the result name
  std::string_view element;  // the element of the list and of the parts block
  PaperWrite inList;         // product list (search and recent list)
  PaperWrite inParts;        // a detail's parts block
  PaperCommon common = PaperCommon::kNo;
  std::string_view partsElement = {};  // the parts block's own spelling, where it differs
};

// The element written before the fields count, and for the detail's row count.
inline constexpr std::string_view kNumberElement = "PAPER_GOODS_NUMBER";

// The result columns in order.
std::span<const PaperColumn> paperColumns();

}  // namespace tessavo
