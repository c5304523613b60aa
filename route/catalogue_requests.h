// The arguments of the catalogue store's and the picture library's requests,
// read from the request target (or the item the route table cut out of it)
// as each route reads it.
//
// The parameter part of a target is the text between its first "@" and the
// next "@" (or the end); its items are separated by "&"; each item is a key
// (before the first "=") and a value (between the first and second "=").
// Where a route decodes, the whole target is percent-decoded before it is
// split. The routes (app/service_routes.cpp) read a request with these and
// hand the modules what they read. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// One key=value item.
struct RequestItem {
  std::string key;
  std::string value;
};
using RequestItems = std::vector<RequestItem>;

// The items of a target; absent for a malformed request: no "@", an item
// without "=" (an empty item too), or, where the route decodes, an invalid
// percent-encoding.
// "/dbAccess/SEARCH": as sent (the keyword is decoded by the search itself).
std::optional<RequestItems> searchItems(std::string_view target);
// "/dbAccess/RECENT" and "/dbAccess/DETAIL": percent-decoded.
std::optional<RequestItems> decodedItems(std::string_view target);

// "/dbAccess/LOG": a product's use, the values of the first two decoded
// items (keys are not looked at). Absent for a malformed target or one with
// fewer than two items.
struct ProductUse {
  std::string product;
  std::string time;
};
std::optional<ProductUse> productUse(std::string_view target);

// "/dbAccess/SVG_DATA": the file path is what follows the first "@",
// decoded as a browser encodes it: a file name may hold "@" (which a browser
// sends as it is) and a literal "%" (sent as "%25", or as it is when no two
// hexadecimal digits follow). When the rest holds a second "@", the text up
// to it, decoded the same way, is the older reading, tried when the first
// names no file. Absent without "@".
struct SvgPaths {
  std::string path;
  std::optional<std::string> olderPath;
};
std::optional<SvgPaths> svgPaths(std::string_view target);

// "/dbAccess/PICT_HISTORY": a picture's use, the values of the first two
// items split as sent and each decoded once on its own (browser escapes), so
// that an "@", "&" or "=" a file name holds (sent as %40, %26, %3D) stays
// inside its address. Absent, after a log line, when there are fewer than
// two name=value items or an address is no UTF-8 text.
struct PictureUse {
  std::string thumbUrl;
  std::string imageUrl;
};
std::optional<PictureUse> pictureUse(std::string_view target);

// "/dbAccess/TEMPLATE_LIST": the part number, the value of the first item of
// the @-part (as the route table cuts it out), as sent; absent when the
// @-part is absent or empty, or its first item holds no "=".
std::optional<std::string> templatePartNumber(const std::optional<std::string>& atPart);

// The picture library's conditions: the name=value items of a request's item
// ("topLevelId=3&subLevelId=2", as the route table cuts it out), each a key
// and a value as above.
// Every "&"-separated piece; absent when the item is absent or a piece holds no "=".
std::optional<RequestItems> pictureConditions(const std::optional<std::string>& item);
// Only the first "&"-separated piece (the lists read one condition); absent
// when the item is absent or that piece holds no "=".
std::optional<RequestItem> firstCondition(const std::optional<std::string>& item);
// "/dbAccess/PICT_RECENT": the one item of the @-part of `target`, as sent;
// absent without "@", with more than one item, or without "=".
std::optional<RequestItem> historyCondition(std::string_view target);

}  // namespace tessavo
