#include "download/download_items.h"

#include "route/path_pieces.h"
#include "zip/zip_unpacker.h"

namespace tessavo {

std::string smallMaterialTwin(std::string_view item) {
  const std::string_view from = kMaterialFolder;
  std::string twin;
  size_t start = 0;
  for (size_t at = item.find(from); at != std::string_view::npos; at = item.find(from, start)) {
    twin.append(item.substr(start, at - start)).append(kSmallMaterialFolder);
    start = at + from.size();
  }
  twin.append(item.substr(start));
  return twin;
}

std::string materialArchiveItem(std::string_view folder, bool small) {
  std::string item = "/";
  item.append(small ? kSmallMaterialFolder : kMaterialFolder).append("/").append(folder).append("/");
  return item.append(kMaterialArchiveName);
}

std::optional<std::string> templateItem(std::string_view pathOrUrl) {
  const size_t slash = pathOrUrl.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? pathOrUrl : pathOrUrl.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return std::string(kTemplateItemPrefix).append(name);
}

std::string listedItemPath(std::string_view address) { return decodeEscapes(address, Escapes::kAll); }

bool isSafeQueueItem(std::string_view item) {
  return item.size() > 1 && item.front() == '/' && item.back() != '/' && isSafeEntryName(item.substr(1));
}

std::string encodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string describeText(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

std::string describeRecords(const RecordList& records) {
  std::string out = "(";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{";
    for (const auto& [key, value] : records[i]) out += key + " = \"" + value + "\"; ";
    if (!records[i].empty()) out.pop_back();
    out += "}";
  }
  return out + ")";
}

}  // namespace tessavo
