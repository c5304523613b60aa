#include "store/paper_reply.h"

#include <optional>
#include <string_view>

namespace tessavo {
namespace {

// How a result column is written.
enum class Rule {
  kValue,           // the value; nothing when NULL
  kAlwaysEmpty,     // the empty element, whatever the value
  kEmptyWhenNull,   // the value; the empty element when NULL
  kFieldsTwice,     // PAPER_GOODS_NUMBER and then the element, same value; nothing when NULL
};

struct Element {
  std::string_view column;
  std::string_view element;
  Rule rule = Rule::kValue;
};

constexpr Element kListElements[] = {
    {"paperInfoId", "PAPER_GOODS_PNO"},
    {"category_id", "PAPER_GOODS_CATEGORY"},
    {"goods", "PAPER_GOODS_NAME"},
    {"goodsPartsNo", "PAPER_GOODS_PART_NUMBER"},
    {"searchNo", "PAPER_GOODS_SEARCH_NUMBER"},
    {"searchSelNo", "PAPER_GOODS_SEARCH_PART_NUMBER"},
    {"goodsBackFront", "PAPER_GOODS_BACK_FRONT"},
    {"goodsAllEdit", "PAPER_GOODS_ALL_EDIT"},
    {"goodsDisplayLabel", "PAPER_GOODS_DISPLAY_PART_NUMBER"},
    {"goodsThumbName", "PAPER_GOODS_THUMB"},
    {"goodsThumbName2", "PAPER_GOODS_THUMB2"},
    {"goodsPictFileName", "PAPER_GOODS_FILE_NAME"},
    {"goodsPictPartsLabel", "PAPER_GOODS_PICT_LABEL"},
    {"goodsPictPartsCut", "PAPER_GOODS_PICT_CUT"},
    {"goodsPictPartsBending", "PAPER_GOODS_PICT_BENDING"},
    {"goodsPictPartsDesign1", "PAPER_GOODS_PICT_DESIGN1"},
    {"goodsPictPartsDesign2", "PAPER_GOODS_PICT_DESIGN2"},
    {"goodsPictMask", "PAPER_GOODS_MASK"},
    {"goodsType", "PAPER_GOODS_TYPE"},
    {"goodsLabel", "PAPER_GOODS_LABEL"},
    {"goodsDrawSize", "PAPER_GOODS_DRAW_SIZE"},
    {"goodsPaperSizeName", "PAPER_GOODS_PARTS_SIZE"},
    {"paperH", "PAPER_GOODS_PARTS_H"},
    {"paperW", "PAPER_GOODS_PARTS_W"},
    {"paperFieldsNo", "PAPER_GOODS_PARTS_FIELDS", Rule::kFieldsTwice},
    {"paperLocationType", "PAPER_GOODS_LOCATION_TYPE", Rule::kAlwaysEmpty},
    {"paperFieldsHNo", "PAPER_GOODS_PARTS_FIELDS_H_NUMBER"},
    {"paperFieldsWNo", "PAPER_GOODS_PARTS_FIELDS_W_NUMBER"},
    {"paperOnePieceH", "PAPER_GOODS_PARTS_ONE_PIECE_H"},
    {"paperOnePieceW", "PAPER_GOODS_PARTS_ONE_PIECE_W"},
    {"paperUnfiliedSpaceU", "PAPER_GOODS_PARTS_UNFILLED_SPACE_UP"},
    {"paperUnfiliedSpaceD", "PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN"},
    {"paperUnfiliedSpaceL", "PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT"},
    {"paperUnfiliedSpaceR", "PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT"},
    {"paperUnfiliedSpaceUD", "PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN"},
    {"paperUnfiliedSpaceLR", "PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH"},
    {"partsUrl", "PAPER_GOODS_PARTS_URL"},
    {"jan_code", "PAPER_GOODS_JAN_CODE", Rule::kEmptyWhenNull},
};

// Elements of a detail's parts block (the common columns write nothing there).
constexpr Element kPartElements[] = {
    {"searchSelNo", "PAPER_GOODS_SEARCH_PART_NUMBER"},
    {"goodsBackFront", "PAPER_GOODS_BACK_FRONT"},
    {"goodsAllEdit", "PAPER_GOODS_ALL_EDIT"},
    {"goodsDisplayLabel", "PAPER_GOODS_DISPLAY_PART_NUMBER"},
    {"goodsThumbName", "PAPER_GOODS_THUMB"},
    {"goodsThumbName2", "PAPER_GOODS_THUMB2"},
    {"goodsPictFileName", "PAPER_GOODS_FILE_NAME"},
    {"goodsPictPartsLabel", "PAPER_GOODS_PICT_LABEL"},
    {"goodsPictPartsCut", "PAPER_GOODS_PICT_CUT"},
    {"goodsPictPartsBending", "PAPER_GOODS_PICT_BENDING"},
    {"goodsPictPartsDesign1", "PAPER_GOODS_PICT_DESIGN1"},
    {"goodsPictPartsDesign2", "PAPER_GOODS_PICT_DESIGN2"},
    {"goodsPictMask", "PAPER_GOODS_MASK"},
    {"goodsType", "PAPER_GOODS_TYPE"},
    {"goodsLabel", "PAPER_GOODS_LABEL"},
    {"goodsDrawSize", "PAPER_GOODS_DRAW_SIZE"},
    {"goodsPaperSizeName", "PAPER_GOODS_PARTS_SIZE"},
    {"paperH", "PAPER_GOODS_PARTS_H"},
    {"paperW", "PAPER_GOODS_PARTS_W"},
    {"paperFieldsNo", "PAPER_GOODS_PARTS_FIELDS"},
    {"paperLocationType", "PAPER_GOODS_LOCATION_TYPE", Rule::kAlwaysEmpty},
    {"paperFieldsHNo", "PAPER_GOODS_PARTS__FIELDS_H_NUMBER"},
    {"paperFieldsWNo", "PAPER_GOODS_PARTS__FIELDS_W_NUMBER"},
    {"paperOnePieceH", "PAPER_GOODS_PARTS_ONE_PIECE_H"},
    {"paperOnePieceW", "PAPER_GOODS_PARTS_ONE_PIECE_W"},
    {"paperUnfiliedSpaceU", "PAPER_GOODS_PARTS_UNFILLED_SPACE_UP"},
    {"paperUnfiliedSpaceD", "PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN"},
    {"paperUnfiliedSpaceL", "PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT"},
    {"paperUnfiliedSpaceR", "PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT"},
    {"paperUnfiliedSpaceUD", "PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN"},
    {"paperUnfiliedSpaceLR", "PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH"},
    {"partsUrl", "PAPER_GOODS_PARTS_URL", Rule::kAlwaysEmpty},
    {"jan_code", "PAPER_GOODS_JAN_CODE", Rule::kEmptyWhenNull},
};

// Common elements of a detail, written once from the first row.
constexpr Element kCommonElements[] = {
    {"goods", "PAPER_GOODS_NAME"},
    {"goodsPartsNo", "PAPER_GOODS_PART_NUMBER"},
    {"searchNo", "PAPER_GOODS_SEARCH_NUMBER"},
    {"paperFieldsNo", "PAPER_GOODS_NUMBER"},  // carries the row count
};
constexpr std::string_view kRowCountColumn = "paperFieldsNo";

// "    <name>value</name>" and a line feed.
void writeElement(std::string& text, std::string_view name, std::string_view value) {
  text += "    <";
  text += name;
  text += '>';
  text += value;
  text += "</";
  text += name;
  text += ">\n";
}

template <size_t N>
const Element* findElement(const Element (&elements)[N], std::string_view column) {
  for (const Element& element : elements) {
    if (element.column == column) return &element;
  }
  return nullptr;
}

// Writes the current row's elements from `elements`, in result column order.
template <size_t N>
void writeRow(std::string& text, const Statement& query, const Element (&elements)[N]) {
  for (int i = 0; i < query.columnCount(); ++i) {
    const Element* element = findElement(elements, query.columnName(i));
    if (element == nullptr) continue;
    const std::optional<std::string> value = query.columnText(i);
    switch (element->rule) {
      case Rule::kValue:
        if (value) writeElement(text, element->element, *value);
        break;
      case Rule::kAlwaysEmpty:
        writeElement(text, element->element, "");
        break;
      case Rule::kEmptyWhenNull:
        writeElement(text, element->element, value.value_or(""));
        break;
      case Rule::kFieldsTwice:
        if (value) {
          writeElement(text, "PAPER_GOODS_NUMBER", *value);
          writeElement(text, element->element, *value);
        }
        break;
    }
  }
}

}  // namespace

std::string productListReply(Statement& query) {
  std::string text = "<PAPER_INFO>\n";
  while (query.nextRow()) {
    text += "  <PAPER_GOODS>\n";
    writeRow(text, query, kListElements);
    text += "  </PAPER_GOODS>\n";
  }
  text += "  </PAPER_INFO>\n";
  return text;
}

std::string detailReply(Statement& query) {
  size_t rows = 0;
  while (query.nextRow()) ++rows;
  query.rewind();

  std::string text = "<PAPER_INFO>\n  <PAPER_GOODS>\n";
  bool first = true;
  while (query.nextRow()) {
    if (first) {
      first = false;
      for (int i = 0; i < query.columnCount(); ++i) {
        const std::string name = query.columnName(i);
        const Element* element = findElement(kCommonElements, name);
        const std::optional<std::string> value = query.columnText(i);
        if (element == nullptr || !value) continue;
        writeElement(text, element->element, name == kRowCountColumn ? std::to_string(rows) : *value);
      }
    }
    text += "    <PAPER_GOODS_PARTS>\n";
    writeRow(text, query, kPartElements);
    text += "  </PAPER_GOODS_PARTS>\n";
  }
  text += "  </PAPER_GOODS>\n  </PAPER_INFO>\n";
  return text;
}

}  // namespace tessavo
