// XML replies of the paper product requests, built as text from the rows
// of the base query (store/paper_query.h), by the columns of
// store/paper_columns.h.
//
// Lines end with one LF; values are written as stored, without escaping.
// Pure functions over a prepared statement, run inside the caller's bracket.
#pragma once

#include <string>

#include "sqlite/statement.h"

namespace tessavo {

// The product list with no products.
inline constexpr const char* kEmptyProductList = "<PAPER_INFO>\n  </PAPER_INFO>\n";
// The detail with no products (the same text as the empty product list).
inline constexpr const char* kEmptyDetail = "<PAPER_INFO>\n  </PAPER_INFO>\n";

// Steps through `query` and writes the product list (search and recent list).
std::string productListReply(Statement& query);

// Steps through `query` and writes the detail: common elements of the first
// row with the row count, then one parts block per row.
std::string detailReply(Statement& query);

}  // namespace tessavo
