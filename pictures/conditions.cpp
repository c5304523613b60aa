#include "pictures/conditions.h"

#include "route/path_pieces.h"
#include "store/schema.h"

namespace tessavo {

std::optional<NameValueItem> readNameValue(std::string_view item) {
  auto value = itemValue(item);
  if (!value) return std::nullopt;
  return NameValueItem{std::string(item.substr(0, item.find('='))), std::move(*value)};
}

std::optional<std::vector<NameValueItem>> readNameValues(std::string_view text) {
  std::vector<NameValueItem> items;
  for (const auto& piece : splitAll(text, '&')) {
    auto item = readNameValue(piece);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

bool isColumnOf(std::string_view table, std::string_view name) {
  const schema::Table* found = schema::findTable(table);
  return found && schema::hasColumn(*found, name);
}

}  // namespace tessavo
