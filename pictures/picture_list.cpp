#include "pictures/picture_list.h"

#include <utility>
#include <vector>

#include "pictures/conditions.h"
#include "pictures/file_url.h"
#include "pictures/folder_listing.h"
#include "platform/log.h"
#include "store/catalogue.h"

namespace tessavo {
namespace {

constexpr std::string_view kListingLogPrefix = "DDD = (";
constexpr std::string_view kListingLogSeparator = ", ";
constexpr std::string_view kListingLogSuffix = ")";

}  // namespace

void appendPictInfo(std::string& reply, size_t pno, std::string_view address) {
  reply += "  <pictInfo>\n  <pno>\n";
  reply += std::to_string(pno);
  reply += "  </pno>\n  <thumbUrl>\n";
  reply += address;
  reply += "  </thumbUrl>\n  <imageUrl>\n";
  reply += address;
  reply += "  </imageUrl>\n  </pictInfo>\n";
}

std::optional<std::string> groupMaterialFolder(const std::optional<std::string>& dataFolder) {
  if (!dataFolder) return std::nullopt;
  return *dataFolder + "/" + std::string(kGroupMaterialFolderName);
}

// Slashes at both ends of the folder are dropped, so "/m" with "/flowers/" gives "/m/flowers". An
// empty folder, or one made only of slashes, gives the material folder itself.
std::string joinPathComponent(const std::string& materialFolder, std::string_view folder) {
  while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return materialFolder;
  std::string joined = materialFolder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += folder;
  return joined;
}

namespace {

// The addresses of one folder's listing, kept one after another in one text
// (the listing's log line), each found by its offset and length.
struct AddressList {
  std::string text;
  std::vector<std::pair<size_t, size_t>> spans;

  void add(std::string_view separator, const std::string& path, bool isFolder) {
    if (!spans.empty()) text += separator;
    // The offset is taken after the separator, so separators stay outside the spans. Offsets are
    // kept rather than views because the text may move as it grows.
    const size_t at = text.size();
    appendFileUrl(text, path, isFolder);
    spans.emplace_back(at, text.size() - at);
  }
  // Drops the address added last; only for lists built without separators.
  void dropLast() {
    text.resize(spans.back().first);
    spans.pop_back();
  }
  // The view holds only until the text next changes.
  std::string_view at(size_t i) const { return std::string_view(text).substr(spans[i].first, spans[i].second); }
};

// Appends the picture lines of `addresses`, numbered from 0, reserving the room first.
void appendPictInfos(std::string& reply, const AddressList& addresses) {
  // The tags, blanks and line feeds come to 98 characters. An address of 40 characters reserves 2
  // * 40 + 110 + 8 = 198; a low estimate would only cost a reallocation.
  constexpr size_t kFixedText = 110;  // tags, blanks and line feeds of the eight lines, rounded up
  constexpr size_t kNumber = 8;
  size_t length = 0;
  for (const auto& span : addresses.spans) length += 2 * span.second + kFixedText + kNumber;
  reply.reserve(reply.size() + length);
  // Numbering restarts with each call, so folders of three and two entries in one reply give 0, 1,
  // 2, 0, 1.
  for (size_t i = 0; i < addresses.spans.size(); ++i) appendPictInfo(reply, i, addresses.at(i));
}

}  // namespace

void appendGroupFolderPictures(std::string& reply, const std::string& materialFolder, const std::string& groupFolder) {
  AddressList addresses;
  // The prefix is in the text but in no span, so the first address gets no separator and starts at
  // offset 7.
  addresses.text = kListingLogPrefix;
  visitMaterialFolder(
      materialFolder, groupFolder, ListingDepth::kOneLevel,
      [&addresses](const std::string& path, bool isFolder) { addresses.add(kListingLogSeparator, path, isFolder); });
  addresses.text += kListingLogSuffix;
  appendPictInfos(reply, addresses);
  logLine(addresses.text);
}

// One trailing slash is ignored, so a folder named "b.c" counts as having an extension. "a.b/c"
// and "b." do not, while ".png" does.
bool hasNameExtension(std::string_view address) {
  if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  const size_t slash = address.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot + 1 < name.size();
}

void appendWalkedPictures(std::string& reply, const std::string& materialFolder, const std::string& groupFolder) {
  AddressList addresses;
  visitMaterialFolder(materialFolder, groupFolder, ListingDepth::kDepthFirst,
                      [&addresses](const std::string& path, bool isFolder) {
                        // The test needs the finished address, so it is added first and dropped
                        // again if it fails. Dropping a folder's address does not stop the walk
                        // from listing its contents.
                        addresses.add("", path, isFolder);
                        if (!hasNameExtension(addresses.at(addresses.spans.size() - 1))) addresses.dropLast();
                      });
  appendPictInfos(reply, addresses);
}

}  // namespace tessavo

namespace tessavo {

std::string groupFolderImages(Catalogue& catalogue, std::string_view table, std::string_view orderBy,
                              const std::optional<RequestItems>& conditions) {
  std::string reply(kPictInfoListOpen);
  bool valid = conditions.has_value();
  std::vector<Condition> where;
  if (conditions) {
    for (const RequestItem& item : *conditions) {
      if (!isColumnOf(table, item.key)) {
        valid = false;
        break;
      }
      where.push_back({item.key, item.value});
    }
  }
  const auto material = groupMaterialFolder(catalogue.dataFolder());
  if (valid && material) {
    static constexpr XmlElement kFolderColumn[] = {{"folder"}};
    for (const XmlRow& row : catalogue.tableRows().rowsWhere(table, kFolderColumn, where, orderBy)) {
      if (row[0]) appendGroupFolderPictures(reply, *material, joinPathComponent(*material, *row[0]));
    }
  }
  reply += kPictInfoListClose;
  return reply;
}

}  // namespace tessavo
