// A generated paper product catalogue for the store benchmarks: categories,
// paper sizes and parts with every import key filled.
#pragma once

#include <string>
#include <vector>

#include "store/paper_infos.h"
#include "store/record_import.h"
#include "store/reference_tables.h"

namespace tessavo::bench {

// Size of the generated catalogue.
inline constexpr int kParts = 20000;
inline constexpr int kCategories = 40;
inline constexpr int kSizes = 20;

// The keys the paper product import reads (all 39 are filled), in column order.
inline std::vector<std::string> paperKeys() {
  std::vector<std::string> keys;
  for (const ImportColumn& column : schemaImportRule("paper_infos").insertColumns) keys.push_back(column.name);
  return keys;
}

// `count` parts: two sides per product, names from a few words so that a
// keyword finds a few percent of them.
inline RecordList paperParts(int count) {
  static const char* const kWords[] = {"Card", "Label", "Sticker", "Tag", "Sheet", "Photo", "Name", "Address"};
  RecordList parts;
  parts.reserve(count);
  for (int i = 1; i <= count; ++i) {
    const int product = (i + 1) / 2;
    const std::string n = std::to_string(product);
    Record r;
    r["id"] = std::to_string(i);
    r["paperInfoId"] = std::to_string(i);
    r["category_id"] = std::to_string(product % kCategories + 1);
    r["goods"] = std::string(kWords[product % 8]) + " " + kWords[(product / 8) % 8] + " " + n;
    r["goodsPartsNo"] = "GP-" + n;
    r["searchNo"] = "S" + n;
    r["searchSelNo"] = "SEL-" + std::string(6 - std::min<size_t>(6, n.size()), '0') + n;
    r["goodsBackFront"] = i % 2 ? "表" : "裏";
    r["goodsAllEdit"] = "全体";
    r["goodsDisplayLabel"] = "D-" + n;
    for (const char* key :
         {"goodsThumbName", "goodsThumbName2", "goodsPictFileName", "goodsPictPartsLabel", "goodsPictPartsCut",
          "goodsPictPartsBending", "goodsPictPartsDesign1", "goodsPictPartsDesign2", "goodsPictMask"}) {
      r[key] = std::string(key) + "_" + std::to_string(i) + ".png";
    }
    r["goodsType"] = "1";
    r["goodsLabel"] = "label " + n;
    r["goodsDrawSize"] = "2";
    r["paperSizeInfo_id"] = std::to_string(product % kSizes + 1);
    r["templateInfo_id"] = std::to_string(product % 100);
    r["paperFieldsNo"] = "10";
    r["paperFieldsHNo"] = "5";
    r["paperFieldsWNo"] = "2";
    r["paperOnePieceH"] = "51.5";
    r["paperOnePieceW"] = "91";
    r["paperUnfiliedSpaceU"] = "11";
    r["paperUnfiliedSpaceD"] = "11";
    r["paperUnfiliedSpaceL"] = "14";
    r["paperUnfiliedSpaceR"] = "14";
    r["paperUnfiliedSpaceUD"] = "0";
    r["paperUnfiliedSpaceLR"] = "0";
    r["partsUrl"] = "";
    r["create_at"] = "2024-01-01 00:00:00";
    r["update_at"] = "2024-01-01 00:00:00";
    r["jan_code"] = "49" + std::string(11 - std::min<size_t>(11, n.size()), '0') + n;
    parts.push_back(std::move(r));
  }
  return parts;
}

// Imports `kCategories` categories, `kSizes` paper sizes and `parts`.
inline void importCatalogue(CatalogueDatabase& database, const RecordList& parts) {
  RecordList categories;
  for (int c = 1; c <= kCategories; ++c) {
    categories.push_back({{"id", std::to_string(c)},
                          {"categoryId", std::to_string(c)},
                          {"name", "Category " + std::to_string(c)},
                          {"thumbnail", "c.png"}});
  }
  Categories(database).importData(categories);
  RecordList sizes;
  for (int s = 1; s <= kSizes; ++s) {
    sizes.push_back({{"id", std::to_string(s)},
                     {"paperSizeId", std::to_string(s)},
                     {"name", "Size " + std::to_string(s)},
                     {"sizeH", "297"},
                     {"sizeW", "210"}});
  }
  PaperSizeInfos(database).importData(sizes);
  PaperInfos(database).importData(parts);
}

}  // namespace tessavo::bench
