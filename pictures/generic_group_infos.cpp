#include "pictures/generic_group_infos.h"

#include <vector>

#include "pictures/group_elements.h"
#include "pictures/picture_list.h"
#include "store/catalogue.h"
#include "store/catalogue_tables.h"
#include "store/record_import.h"
#include "store/xml_rows.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = kGenericGroupTable;

// The kinds of generic material group.
constexpr std::string_view kFrontKind = "4";
constexpr std::string_view kBackKind = "1";

// The result columns of the group query, with the elements of the group
// lines; id, groupInfoId, kbn, folder and thumbnailDisUrl are not written.
constexpr XmlElement kGroupElements[] = {
    {"id"},
    {"groupInfoId"},
    {"kbn"},
    {"level", "level"},
    {"subLevel", "slevel"},
    {"hasSubLevel", "hasSubLevel"},
    {"name", "name"},
    {"folder"},
    {"thumbnailUrl", kThumbnailElement},
    {"thumbnailHitUrl", kThumbnailHitElement},
    {"thumbnailUpUrl", kThumbnailUpElement},
    {"thumbnailDisUrl"},
    {"thumbnailClickUrl", kThumbnailClickElement},
};
// The back list's lines leave out hasSubLevel.
constexpr std::string_view kNotInBacklist = "hasSubLevel";
constexpr XmlRowFrame kGroupFrame{"  <genGroupInfo>\n", "</genGroupInfo>\n", "    ", true};

// The group lines of the back list: those of the front list without kNotInBacklist.
const std::vector<XmlElement>& backlistElements() {
  static const std::vector<XmlElement> elements = [] {
    std::vector<XmlElement> all(std::begin(kGroupElements), std::end(kGroupElements));
    for (XmlElement& element : all) {
      if (element.column == kNotInBacklist) element.name = {};
    }
    return all;
  }();
  return elements;
}

// The fixed entry of the recently used pictures, after its pno line; the
// image references are the editor's own.
constexpr std::string_view kRecentEntryBody =
    "  <level>0</level>"
    "  <slevel>99</slevel>"
    "  <hasSubLevel>0</hasSubLevel>"
    "  <name>最近使った画像</name>"
    "  <thumbnail>/pictGroup/tab_recently_1.png</thumbnail>"
    "  <thumbnailH>/pictGroup/tab_recently_1_h.png.png</thumbnailH>"
    "  <thumbnailP>/pictGroup/tab_recently_1_p.png</thumbnailP>"
    "  <thumbnailS>/pictGroup/tab_recently_2</thumbnailS>"
    "</genGroupInfo>\n";

// The sub-level key of the recently used pictures; a level value holding it selects them.
constexpr std::string_view kRecentKey = "99";
// The level value of the groups at the top of the tree.
constexpr std::string_view kTopLevel = "0";
// Only conditions whose value holds this text are taken from non-level items of images.
constexpr std::string_view kMacAddressMarker = "mac_address";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The groups of `kind` matching `conditions`, in the table's order.
std::vector<XmlRow> groupRows(TableRows& rows, std::string_view kind, const std::vector<Condition>& conditions) {
  std::vector<Condition> all{{"kbn", std::string(kind)}};
  all.insert(all.end(), conditions.begin(), conditions.end());
  return rows.rowsWhere(kTable, kGroupElements, all);
}

}  // namespace

Status GenericGroupInfos::importData(const RecordList& records) {
  RecordList normalised = records;
  for (auto& record : normalised) {
    auto kbn = record.find("kbn");
    if (kbn == record.end()) continue;
    if (contains(kbn->second, "false")) {
      kbn->second = "0";
    } else if (contains(kbn->second, "true")) {
      kbn->second = "1";
    }
  }
  return importRecords(catalogue_.database(), kTable, normalised).fault;
}

std::string GenericGroupInfos::list(std::optional<RequestItems> items) {
  std::string reply = kGenGroupListOpen;
  std::vector<Condition> conditions;
  if (items) {
    for (auto& item : *items) {
      std::string column = contains(item.key, "subLevel") ? "level" : item.key;
      if (!isColumnOf(kTable, column)) {
        items.reset();
        break;
      }
      conditions.push_back({std::move(column), std::move(item.value)});
    }
  }
  if (items) {
    const std::vector<XmlRow> rows = groupRows(catalogue_.tableRows(), kFrontKind, conditions);
    appendRows(reply, rows, kGroupElements, kGroupFrame);
    // The recently used pictures entry follows the groups at the top of the tree.
    if (!rows.empty() && rows.front()[resultIndex(kGroupElements, "level")].value_or("") == kTopLevel) {
      reply += kGroupFrame.open;
      appendElement(reply, kGroupFrame.indent, "pno", std::to_string(rows.size()));
      reply += kRecentEntryBody;
    }
  }
  reply += kGenGroupListClose;
  return reply;
}

std::string GenericGroupInfos::backlist() {
  std::string reply = kGenGroupListOpen;
  appendRows(reply, groupRows(catalogue_.tableRows(), kBackKind, {}), backlistElements(), kGroupFrame);
  reply += kGenGroupListClose;
  return reply;
}

std::string GenericGroupInfos::images(bool back, std::optional<RequestItems> items) {
  std::string reply(kPictInfoListOpen);
  std::vector<Condition> conditions;
  bool recent = false;
  bool valid = items.has_value();
  if (items) {
    for (auto& item : *items) {
      if (contains(item.key, "level")) {
        if (contains(item.value, kRecentKey)) {
          recent = true;
        } else {
          conditions.push_back({"subLevel", std::move(item.value)});
        }
      } else if (contains(item.value, kMacAddressMarker)) {
        if (!isColumnOf(kTable, item.key)) valid = false;
        conditions.push_back({std::move(item.key), std::move(item.value)});
      }
    }
  }
  const auto& data = catalogue_.dataFolder();
  if (valid && !recent && !conditions.empty() && data) {
    const std::string material = *data + (back ? kBackGenericFolder : kFrontGenericFolder);
    for (const XmlRow& row : groupRows(catalogue_.tableRows(), back ? kBackKind : kFrontKind, conditions)) {
      const auto& folder = row[resultIndex(kGroupElements, "folder")];
      if (folder) appendWalkedPictures(reply, material, material + *folder);
    }
  }
  reply += kPictInfoListClose;
  return reply;
}

}  // namespace tessavo
