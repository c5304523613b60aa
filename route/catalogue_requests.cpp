#include "route/catalogue_requests.h"

#include "platform/log.h"
#include "platform/utf8.h"
#include "route/path_pieces.h"

namespace tessavo {
namespace {

std::optional<RequestItems> itemsOf(std::string_view text) {
  auto part = atPart(text);
  if (!part) return std::nullopt;
  RequestItems items;
  for (const std::string& item : pathItems(*part)) {
    auto value = itemValue(item);
    if (!value) return std::nullopt;
    items.push_back(RequestItem{item.substr(0, item.find('=')), *value});
  }
  return items;
}

}  // namespace

std::optional<RequestItems> searchItems(std::string_view target) { return itemsOf(target); }

std::optional<RequestItems> decodedItems(std::string_view target) {
  auto decoded = percentDecode(target);
  if (!decoded) return std::nullopt;
  return itemsOf(*decoded);
}

std::optional<ProductUse> productUse(std::string_view target) {
  constexpr size_t kNeededItems = 2;
  auto items = decodedItems(target);
  if (!items || items->size() < kNeededItems) return std::nullopt;
  return ProductUse{(*items)[0].value, (*items)[1].value};
}

std::optional<SvgPaths> svgPaths(std::string_view target) {
  const size_t at = target.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = target.substr(at + 1);
  SvgPaths paths{decodeEscapes(rest, Escapes::kAll), std::nullopt};
  const size_t second = rest.find('@');
  if (second != std::string_view::npos) paths.olderPath = decodeEscapes(rest.substr(0, second), Escapes::kAll);
  return paths;
}

std::optional<PictureUse> pictureUse(std::string_view target) {
  auto part = atPart(target);
  auto items = part ? pathItems(*part) : std::vector<std::string>{};
  auto thumb = items.size() >= 2 ? itemValue(items[0]) : std::nullopt;
  auto image = items.size() >= 2 ? itemValue(items[1]) : std::nullopt;
  if (!thumb || !image) {
    logLine("PICT_HISTORY request without a thumbnail and an image address; nothing recorded");
    return std::nullopt;
  }
  PictureUse use{decodeEscapes(*thumb, Escapes::kAll), decodeEscapes(*image, Escapes::kAll)};
  if (!isValidUtf8(use.thumbUrl) || !isValidUtf8(use.imageUrl)) {
    logLine("PICT_HISTORY request whose addresses are no UTF-8 text; nothing recorded");
    return std::nullopt;
  }
  return use;
}

}  // namespace tessavo
