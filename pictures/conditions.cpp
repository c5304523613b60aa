#include "pictures/conditions.h"

#include "store/schema.h"

namespace tessavo {

bool isColumnOf(std::string_view table, std::string_view name) {
  const schema::Table* found = schema::findTable(table);
  return found && schema::hasColumn(*found, name);
}

}  // namespace tessavo
