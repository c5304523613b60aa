// Conditions of the picture library requests.
//
// The picture requests carry name=value items ("topLevelId=3&subLevelId=2").
// Each item becomes a condition of a store query (store/table_rows.h) whose
// column must be one of the queried table's columns in the catalogue schema.
// Pure functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// One name=value item: the name is the text before the first "=", the value
// the text between the first "=" and the next "=" (or the end).
struct NameValueItem {
  std::string name;
  std::string value;
};

// Reads `item` as a name=value item; absent when it holds no "=".
std::optional<NameValueItem> readNameValue(std::string_view item);

// Reads every "&"-separated item of `text`; absent when any item holds no "=".
std::optional<std::vector<NameValueItem>> readNameValues(std::string_view text);

// True when `name` is exactly one of the columns of catalogue table `table`.
bool isColumnOf(std::string_view table, std::string_view name);

}  // namespace tessavo
