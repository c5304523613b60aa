#include "store/request_params.h"

#include "route/path_pieces.h"

namespace tessavo {

std::optional<RequestItems> requestItems(std::string_view target, Decoding decoding) {
  std::optional<std::string> text =
      decoding == Decoding::kPercentDecoded ? percentDecode(target) : std::optional<std::string>(target);
  if (!text) return std::nullopt;
  auto part = atPart(*text);
  if (!part) return std::nullopt;
  RequestItems items;
  for (const std::string& item : pathItems(*part)) {
    auto value = itemValue(item);
    if (!value) return std::nullopt;
    items.push_back(RequestItem{item.substr(0, item.find('=')), *value});
  }
  return items;
}

std::string searchKeyword(std::string_view sent) { return decodeEscapes(sent, Escapes::kNonAscii); }

}  // namespace tessavo
