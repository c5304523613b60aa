#include "pictures/generic_group_infos.h"

#include <array>

#include "pictures/picture_list.h"
#include "platform/folders.h"
#include "store/database_bracket.h"
#include "store/record_import.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = "generic_group_infos";

const ImportRule kGenericImport{
    "generic_group_infos",
    fromRecord({
      "id", "groupInfoId", "kbn", "level", "subLevel", "hasSubLevel", "name", "folder", "thumbnailUrl",
      "thumbnailHitUrl", "thumbnailUpUrl", "thumbnailDisUrl", "thumbnailClickUrl", "create_at", "update_at"}),
    fromRecord({
      "groupInfoId", "kbn", "level", "subLevel", "hasSubLevel", "name", "folder", "thumbnailUrl",
      "thumbnailHitUrl", "thumbnailUpUrl", "thumbnailDisUrl", "thumbnailClickUrl", "create_at", "update_at"})};

// The kinds of generic material group.
constexpr std::string_view kFrontKind = "4";
constexpr std::string_view kBackKind = "1";

// Result column indexes of getBaseSql that the requests read.
constexpr int kLevelColumn = 3;
constexpr int kFolderColumn = 7;

// The elements of the group lines, by result column name.
struct GroupElement {
  std::string_view column;
  std::string_view open;
  std::string_view close;
  bool inBacklist;
};
constexpr std::array<GroupElement, 8> kGroupElements = {{
    {"level", "    <level>", "</level>\n", true},
    {"subLevel", "    <slevel>", "</slevel>\n", true},
    {"hasSubLevel", "    <hasSubLevel>", "</hasSubLevel>\n", false},
    {"name", "    <name>", "</name>\n", true},
    {"thumbnailUrl", "    <thumbnail>", "</thumbnail>\n", true},
    {"thumbnailHitUrl", "    <thumbnailH>", "</thumbnailH>\n", true},
    {"thumbnailUpUrl", "    <thumbnailP>", "</thumbnailP>\n", true},
    {"thumbnailClickUrl", "    <thumbnailS>", "</thumbnailS>\n", true},
}};

const GroupElement* groupElement(std::string_view column) {
  for (const auto& element : kGroupElements)
    if (element.column == column) return &element;
  return nullptr;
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

// Writes the group lines of every row of `query`; returns the number of rows
// and the level of the first row ("" when NULL or no row).
size_t appendGroupLines(std::string& reply, Statement& query, bool backlist, std::string& firstLevel) {
  size_t row = 0;
  for (; query.nextRow(); ++row) {
    if (row == 0) firstLevel = query.columnText(kLevelColumn).value_or("");
    reply += "  <genGroupInfo>\n    <pno>";
    reply += std::to_string(row);
    reply += "</pno>\n";
    for (int column = 0; column < query.columnCount(); ++column) {
      const GroupElement* element = groupElement(query.columnName(column));
      if (!element || (backlist && !element->inBacklist)) continue;
      auto value = query.columnText(column);
      if (!value) continue;
      reply += element->open;
      reply += *value;
      reply += element->close;
    }
    reply += "</genGroupInfo>\n";
  }
  return row;
}

// The group query for `kind` and `conditions`.
std::string groupQuery(std::string_view kind, const std::vector<Condition>& conditions, SqlValues& values) {
  std::vector<Condition> all{{"kbn", std::string(kind)}};
  all.insert(all.end(), conditions.begin(), conditions.end());
  return GenericGroupInfos::getBaseSql() + " WHERE " + joinConditions(all, values);
}

}  // namespace

std::string GenericGroupInfos::getBaseSql() {
  return "SELECT id, groupInfoId, kbn, level, subLevel, hasSubLevel, name, folder, thumbnailUrl, "
         "thumbnailHitUrl, thumbnailUpUrl, thumbnailDisUrl, thumbnailClickUrl FROM generic_group_infos";
}

void GenericGroupInfos::importData(const RecordList& records) {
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
  importRecords(kGenericImport, normalised);
}

std::string GenericGroupInfos::list(const std::optional<std::string>& condition) {
  std::string reply = kGenGroupListOpen;
  auto items = condition ? readNameValues(*condition) : std::nullopt;
  std::vector<Condition> conditions;
  if (items) {
    for (auto& item : *items) {
      std::string column = contains(item.name, "subLevel") ? "level" : item.name;
      if (!isColumnOf(kTable, column)) {
        items.reset();
        break;
      }
      conditions.push_back({std::move(column), std::move(item.value)});
    }
  }
  if (items) {
    DatabaseBracket db;
    SqlValues values;
    Statement query(db.connection(), groupQuery(kFrontKind, conditions, values));
    std::string firstLevel;
    size_t rows = 0;
    if (query.bindAll(values)) rows = appendGroupLines(reply, query, false, firstLevel);
    if (firstLevel == kTopLevel) {
      reply += "  <genGroupInfo>\n    <pno>";
      reply += std::to_string(rows);
      reply += "</pno>\n";
      reply += kRecentEntryBody;
    }
  }
  reply += kGenGroupListClose;
  return reply;
}

std::string GenericGroupInfos::backlist(const std::optional<std::string>&) {
  std::string reply = kGenGroupListOpen;
  {
    DatabaseBracket db;
    SqlValues values;
    Statement query(db.connection(), groupQuery(kBackKind, {}, values));
    std::string firstLevel;
    if (query.bindAll(values)) appendGroupLines(reply, query, true, firstLevel);
  }
  reply += kGenGroupListClose;
  return reply;
}

std::string GenericGroupInfos::images(bool back, const std::optional<std::string>& key) {
  std::string reply(kPictInfoListOpen);
  auto items = key ? readNameValues(*key) : std::nullopt;
  std::vector<Condition> conditions;
  bool recent = false;
  bool valid = items.has_value();
  if (items) {
    for (auto& item : *items) {
      if (contains(item.name, "level")) {
        if (contains(item.value, kRecentKey)) {
          recent = true;
        } else {
          conditions.push_back({"subLevel", std::move(item.value)});
        }
      } else if (contains(item.value, kMacAddressMarker)) {
        if (!isColumnOf(kTable, item.name)) valid = false;
        conditions.push_back({std::move(item.name), std::move(item.value)});
      }
    }
  }
  const auto data = productDataFolder();
  if (valid && !recent && !conditions.empty() && data) {
    const std::string material = *data + (back ? kBackGenericFolder : kFrontGenericFolder);
    DatabaseBracket db;
    SqlValues values;
    Statement query(db.connection(), groupQuery(back ? kBackKind : kFrontKind, conditions, values));
    if (query.bindAll(values)) {
      while (query.nextRow()) {
        auto folder = query.columnText(kFolderColumn);
        if (folder) appendWalkedPictures(reply, material, material + *folder);
      }
    }
  }
  reply += kPictInfoListClose;
  return reply;
}

}  // namespace tessavo
