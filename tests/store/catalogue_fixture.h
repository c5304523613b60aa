// A small paper product catalogue for the store tests: categories, paper
// sizes and part rows, imported through the table classes.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "store/paper_infos.h"
#include "store/reference_tables.h"
#include "tests/store/store_fixture.h"

namespace tessavo::testing {

// One part row with the fields the tests look at; every other key of the
// import is left out (stored as NULL).
inline Record part(const std::string& id, const std::string& category, const std::string& size,
                   const std::string& goods, const std::string& searchSelNo, const std::string& side = "なし",
                   Record extra = {}) {
  Record record{{"id", id},
                {"paperInfoId", id},
                {"category_id", category},
                {"paperSizeInfo_id", size},
                {"goods", goods},
                {"searchSelNo", searchSelNo},
                {"goodsBackFront", side},
                {"goodsPartsNo", "PN-" + id},
                {"create_at", "2024-01-01 00:00:00"},
                {"update_at", "2024-01-01 00:00:00"}};
  for (auto& [key, value] : extra) record[key] = value;
  return record;
}

// Every import key of a part with a value of its own.
inline Record fullPart() {
  Record r = part("201", "3", "2", "Card & <Co>", "F-1", "表");
  const char* texts[] = {"searchNo",
                         "goodsAllEdit",
                         "goodsDisplayLabel",
                         "goodsThumbName",
                         "goodsThumbName2",
                         "goodsPictFileName",
                         "goodsPictPartsLabel",
                         "goodsPictPartsCut",
                         "goodsPictPartsBending",
                         "goodsPictPartsDesign1",
                         "goodsPictPartsDesign2",
                         "goodsPictMask",
                         "goodsType",
                         "goodsLabel",
                         "partsUrl",
                         "jan_code"};
  for (const char* key : texts) r[key] = std::string("v-") + key;
  r["goodsAllEdit"] = "全体";
  r["goodsDrawSize"] = "2";
  r["templateInfo_id"] = "9";
  r["paperFieldsNo"] = "10";
  r["paperLocationType"] = "4";
  r["paperFieldsHNo"] = "5";
  r["paperFieldsWNo"] = "2";
  r["paperOnePieceH"] = "51";
  r["paperOnePieceW"] = "91.25";
  r["paperUnfiliedSpaceU"] = "11";
  r["paperUnfiliedSpaceD"] = "11.5";
  r["paperUnfiliedSpaceL"] = "14";
  r["paperUnfiliedSpaceR"] = "14";
  r["paperUnfiliedSpaceUD"] = "0";
  r["paperUnfiliedSpaceLR"] = "0.5";
  return r;
}

// Categories 3, 5, 1 and 13; paper sizes 1, 2 and 13.
inline void importReferenceTables(CatalogueDatabase& database) {
  Categories(database).importData({{{"id", "1"}, {"categoryId", "3"}, {"name", "Cards"}},
                                   {{"id", "2"}, {"categoryId", "5"}, {"name", "Labels"}},
                                   {{"id", "3"}, {"categoryId", "1"}, {"name", "One"}},
                                   {{"id", "4"}, {"categoryId", "13"}, {"name", "Thirteen"}}});
  PaperSizeInfos(database).importData(
      {{{"id", "1"}, {"paperSizeId", "1"}, {"name", "A4"}, {"sizeH", "297"}, {"sizeW", "210"}},
       {{"id", "2"}, {"paperSizeId", "2"}, {"name", "B5"}, {"sizeH", "257"}, {"sizeW", "182"}},
       {{"id", "3"}, {"paperSizeId", "13"}, {"name", "A4 wide"}, {"sizeH", "297"}}});
}

// The product numbers (PAPER_GOODS_PNO) of a product list, in order.
inline std::vector<std::string> productNumbers(const std::string& reply) {
  std::vector<std::string> numbers;
  static const std::regex pno("<PAPER_GOODS_PNO>([^<]*)</PAPER_GOODS_PNO>");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), pno); it != std::sregex_iterator(); ++it) {
    numbers.push_back((*it)[1]);
  }
  return numbers;
}

}  // namespace tessavo::testing
