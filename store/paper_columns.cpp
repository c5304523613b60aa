/*
 * Holds the constant table that drives both the product query's select list and the writing of its
 * replies. Three constexpr helpers cover the usual row shapes, and rows that differ between blocks
 * are spelled out in full. The result names of joined rows also serve as request keys, so renaming
 * one changes which conditions a request may use.
 */
#include "store/paper_columns.h"

namespace tessavo {
namespace {

using W = PaperWrite;

// A paper_infos column written the same way in the list and the parts block.
constexpr PaperColumn part(std::string_view column, std::string_view element, W write = W::kValue) {
  // The result name is the schema name itself. The common use stays kNo, so a column made here is
  // not written in the detail's common block.
  return {"mpi", column, column, element, write, write};
}
// A paper_infos column of the product list that the detail writes only in its common block (or not at all).
constexpr PaperColumn listOnly(std::string_view column, std::string_view element,
                               PaperCommon common = PaperCommon::kNo) {
  // With the default common use, as for paperInfoId, the column appears in the product list alone;
  // goods passes kValue and so is written in the common block too.
  return {"mpi", column, column, element, W::kValue, W::kNothing, common};
}
// A column of a joined table under its result name.
constexpr PaperColumn joined(std::string_view table, std::string_view column, std::string_view name,
                             std::string_view element) {
  // The separate result name keeps equal column names apart: mc.name becomes category and
  // psize.name becomes goodsPaperSizeName. An empty element means the column is selected but
  // written in neither block, as for category.
  return {table,
          column,
          name,
          element,
          element.empty() ? W::kNothing : W::kValue,
          element.empty() ? W::kNothing : W::kValue};
}

// The rows spelled out in full differ by block. paperFieldsNo is written twice in the list, once
// in the parts block, and stands for the row count in the common block; the H and W field counts
// have their own element in the parts block; partsUrl has its value only in the list. Each table
// and column pair must exist in the schema, which buildBaseSql asserts.
constexpr PaperColumn kPaperColumns[] = {
    listOnly("paperInfoId", "PAPER_GOODS_PNO"),
    joined("mc", "name", "category", ""),
    listOnly("category_id", "PAPER_GOODS_CATEGORY"),
    listOnly("goods", "PAPER_GOODS_NAME", PaperCommon::kValue),
    listOnly("goodsPartsNo", "PAPER_GOODS_PART_NUMBER", PaperCommon::kValue),
    listOnly("searchNo", "PAPER_GOODS_SEARCH_NUMBER", PaperCommon::kValue),
    part("searchSelNo", "PAPER_GOODS_SEARCH_PART_NUMBER"),
    part("goodsBackFront", "PAPER_GOODS_BACK_FRONT"),
    part("goodsAllEdit", "PAPER_GOODS_ALL_EDIT"),
    part("goodsDisplayLabel", "PAPER_GOODS_DISPLAY_PART_NUMBER"),
    part("goodsThumbName", "PAPER_GOODS_THUMB"),
    part("goodsThumbName2", "PAPER_GOODS_THUMB2"),
    part("goodsPictFileName", "PAPER_GOODS_FILE_NAME"),
    part("goodsPictPartsLabel", "PAPER_GOODS_PICT_LABEL"),
    part("goodsPictPartsCut", "PAPER_GOODS_PICT_CUT"),
    part("goodsPictPartsBending", "PAPER_GOODS_PICT_BENDING"),
    part("goodsPictPartsDesign1", "PAPER_GOODS_PICT_DESIGN1"),
    part("goodsPictPartsDesign2", "PAPER_GOODS_PICT_DESIGN2"),
    part("goodsPictMask", "PAPER_GOODS_MASK"),
    part("goodsType", "PAPER_GOODS_TYPE"),
    part("goodsLabel", "PAPER_GOODS_LABEL"),
    part("goodsDrawSize", "PAPER_GOODS_DRAW_SIZE"),
    joined("psize", "name", "goodsPaperSizeName", "PAPER_GOODS_PARTS_SIZE"),
    joined("psize", "sizeH", "paperH", "PAPER_GOODS_PARTS_H"),
    joined("psize", "sizeW", "paperW", "PAPER_GOODS_PARTS_W"),
    {"mpi", "paperFieldsNo", "paperFieldsNo", "PAPER_GOODS_PARTS_FIELDS", W::kNumberThenValue, W::kValue,
     PaperCommon::kRowCount},
    part("paperLocationType", "PAPER_GOODS_LOCATION_TYPE", W::kAlwaysEmpty),
    {"mpi", "paperFieldsHNo", "paperFieldsHNo", "PAPER_GOODS_PARTS_FIELDS_H_NUMBER", W::kValue, W::kValue,
     PaperCommon::kNo, "PAPER_GOODS_PARTS__FIELDS_H_NUMBER"},
    {"mpi", "paperFieldsWNo", "paperFieldsWNo", "PAPER_GOODS_PARTS_FIELDS_W_NUMBER", W::kValue, W::kValue,
     PaperCommon::kNo, "PAPER_GOODS_PARTS__FIELDS_W_NUMBER"},
    part("paperOnePieceH", "PAPER_GOODS_PARTS_ONE_PIECE_H"),
    part("paperOnePieceW", "PAPER_GOODS_PARTS_ONE_PIECE_W"),
    part("paperUnfiliedSpaceU", "PAPER_GOODS_PARTS_UNFILLED_SPACE_UP"),
    part("paperUnfiliedSpaceD", "PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN"),
    part("paperUnfiliedSpaceL", "PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT"),
    part("paperUnfiliedSpaceR", "PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT"),
    part("paperUnfiliedSpaceUD", "PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN"),
    part("paperUnfiliedSpaceLR", "PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH"),
    {"mpi", "partsUrl", "partsUrl", "PAPER_GOODS_PARTS_URL", W::kValue, W::kAlwaysEmpty},
    part("jan_code", "PAPER_GOODS_JAN_CODE", W::kEmptyWhenNull),
};

}  // namespace

// The span refers to constant storage, so it stays valid for the whole run and nothing is copied.
std::span<const PaperColumn> paperColumns() { return kPaperColumns; }

}  // namespace tessavo
