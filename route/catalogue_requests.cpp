#include "route/catalogue_requests.h"

#include "platform/log.h"
#include "platform/utf8.h"
#include "route/path_pieces.h"

namespace tessavo {
namespace {

// `item` as a key=value item; absent without "=".
std::optional<RequestItem> itemOf(std::string_view item) {
  auto value = itemValue(item);
  if (!value) return std::nullopt;
  return RequestItem{std::string(item.substr(0, item.find('='))), std::move(*value)};
}

// Every "&"-separated item of `text`; absent when one holds no "=".
std::optional<RequestItems> itemsIn(std::string_view text) {
  RequestItems items;
  for (const std::string& piece : splitAll(text, '&')) {
    auto item = itemOf(piece);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

// The items of the @-part of `text`.
std::optional<RequestItems> itemsOf(std::string_view text) {
  auto part = atPart(text);
  if (!part) return std::nullopt;
  return itemsIn(*part);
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

std::optional<RequestItems> pictureConditions(const std::optional<std::string>& item) {
  return item ? itemsIn(*item) : std::nullopt;
}

std::optional<RequestItem> firstCondition(const std::optional<std::string>& item) {
  return item ? itemOf(std::string_view(*item).substr(0, item->find('&'))) : std::nullopt;
}

std::optional<std::string> templatePartNumber(const std::optional<std::string>& atPart) {
  if (!atPart) return std::nullopt;
  const std::vector<std::string> items = pathItems(*atPart);
  return items.empty() ? std::nullopt : itemValue(items.front());
}

std::optional<RequestItem> historyCondition(std::string_view target) {
  auto part = atPart(target);
  return part && part->find('&') == std::string::npos ? itemOf(*part) : std::nullopt;
}

}  // namespace tessavo
