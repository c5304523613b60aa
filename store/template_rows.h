// The template table's rows of one paper part, for the template list.
//
// One bracket per call, outside any open bracket; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tessavo {

class CatalogueDatabase;

// The columns of a template row, in this order.
inline constexpr std::array<const char*, 5> kTemplateRowColumns = {"templateInfoId", "templateName", "goodsThumbName",
                                                                   "templateUrl", "thumbnailUrl"};
// One row: each column's text, absent for NULL.
using TemplateRow = std::array<std::optional<std::string>, kTemplateRowColumns.size()>;

class TemplateRows {
 public:
  // The table in `database`, which must outlive this object.
  explicit TemplateRows(CatalogueDatabase& database) : database_(database) {}

  // The templates whose thumbnail is that of the paper part `partsNo`, by
  // templateInfoId; none when the database is not open or the query fails.
  std::vector<TemplateRow> ofPart(const std::string& partsNo);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
