#include "sync/feed_reader.h"

#include <expat.h>

#include <memory>
#include <unordered_map>

namespace tessavo {
namespace {

// What an element's end does.
struct EndRule {
  FeedList list;
  bool appendEmpty;  // the kbn elements append even an empty record
};

// Elements whose start opens a new empty current record.
const std::unordered_map<std::string_view, bool>& openingElements() {
  static const std::unordered_map<std::string_view, bool> names = [] {
    std::unordered_map<std::string_view, bool> m;
    for (std::string_view n :
         {"kbn_infos_count", "kbn_info", "kbn_infos", "categories_count", "categories", "category",
          "paper_size_infos_count", "paper_size_info", "paper_size_infos", "paper_infos_count", "paper_info",
          "paper_group_infos_count", "paper_group_info", "paper_group_infos", "pict_group_infos_count",
          "pict_group_info", "generic_group_infos_count", "generic_group_info", "paper_relation2s_count",
          "paper_relation2", "paper_relations2", "template_infos_count", "templateInfo",
          "pict_group_top_level_infos_count", "pict_group_top_level_info", "pict_group_sub_level_infos_count",
          "pict_group_sub_level_info", "subLevelInfo", "genGroupInfo", "pictInfo"}) {
      m.emplace(n, true);
    }
    // Containers whose start does nothing.
    for (std::string_view n : {"paper_infos", "pict_group_infos", "generic_group_infos"}) m.emplace(n, false);
    return m;
  }();
  return names;
}

// Elements whose end appends the current record to a list.
const std::unordered_map<std::string_view, EndRule>& fillingElements() {
  static const std::unordered_map<std::string_view, EndRule> rules = {
      {"kbn_infos_count", {FeedList::kKbn, true}},
      {"kbn_info", {FeedList::kKbn, true}},
      {"kbn_infos", {FeedList::kKbn, true}},
      {"categories_count", {FeedList::kData, false}},
      {"categories", {FeedList::kData, false}},
      {"category", {FeedList::kData, false}},
      {"paper_size_infos_count", {FeedList::kPaperSize, false}},
      {"paper_size_info", {FeedList::kPaperSize, false}},
      {"paper_infos_count", {FeedList::kPaperInfo, false}},
      {"paper_info", {FeedList::kPaperInfo, false}},
      {"paper_group_infos_count", {FeedList::kPaperGroup, false}},
      {"paper_group_info", {FeedList::kPaperGroup, false}},
      {"pict_group_infos_count", {FeedList::kPictGroup, false}},
      {"pict_group_info", {FeedList::kPictGroup, false}},
      {"generic_group_infos_count", {FeedList::kGenericGroup, false}},
      {"generic_group_info", {FeedList::kGenericGroup, false}},
      {"paper_relation2s_count", {FeedList::kPaperRelation, false}},
      {"paper_relation2", {FeedList::kPaperRelation, false}},
      {"template_infos_count", {FeedList::kTemplate, false}},
      {"templateInfo", {FeedList::kTemplate, false}},
      {"pict_group_top_level_infos_count", {FeedList::kPictGroupTopLevel, false}},
      {"pict_group_top_level_info", {FeedList::kPictGroupTopLevel, false}},
      {"pict_group_sub_level_infos_count", {FeedList::kPictGroupSubLevel, false}},
      {"pict_group_sub_level_info", {FeedList::kPictGroupSubLevel, false}},
      {"subLevelInfo", {FeedList::kPictSubLevelImage, false}},
      {"genGroupInfo", {FeedList::kPictGenricImage, false}},
      {"pictInfo", {FeedList::kPictInfoImage, false}},
  };
  return rules;
}

// Containers whose end does nothing (`paper_relations2` is not among them:
// its end stores a field).
const std::unordered_map<std::string_view, bool>& silentEnds() {
  static const std::unordered_map<std::string_view, bool> names = {
      {"paper_size_infos", true},  {"paper_infos", true},       {"paper_group_infos", true},
      {"pict_group_infos", true},  {"generic_group_infos", true}, {"paper_relation2s", true},
      {"template_infos", true},    {"pict_group_top_level_infos", true}, {"pict_group_sub_level_infos", true},
  };
  return names;
}

// Length of the Unicode white space or line break at the start of `s`, or 0.
size_t leadingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2 && s.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white space at the end of `s`, or 0.
size_t trailingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  // A character is at most 3 bytes here; try each start.
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;  // not a character start
    return leadingSpaceLength(tail) == len ? len : 0;
  }
  return 0;
}

extern "C" void onStart(void* user, const XML_Char* name, const XML_Char**) {
  static_cast<FeedReader*>(user)->startElement(name);
}
extern "C" void onEnd(void* user, const XML_Char* name) { static_cast<FeedReader*>(user)->endElement(name); }
extern "C" void onText(void* user, const XML_Char* text, int length) {
  static_cast<FeedReader*>(user)->characterData(std::string_view(text, static_cast<size_t>(length)));
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::string_view trimWhiteSpace(std::string_view piece) {
  while (size_t n = leadingSpaceLength(piece)) piece.remove_prefix(n);
  while (size_t n = trailingSpaceLength(piece)) piece.remove_suffix(n);
  return piece;
}

void FeedLists::clear() {
  for (auto& list : records) list.clear();
  downSozaiArr.clear();
}

bool FeedReader::read(std::string_view document) {
  textInProgress_.clear();
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return false;
  XML_SetUserData(parser.get(), this);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  // Expat takes an int length; feed very large documents in pieces.
  constexpr size_t kChunk = 1 << 30;
  do {
    const size_t n = std::min(document.size(), kChunk);
    const bool last = n == document.size();
    if (XML_Parse(parser.get(), document.data(), static_cast<int>(n), last ? 1 : 0) != XML_STATUS_OK) return false;
    document.remove_prefix(n);
  } while (!document.empty());
  return true;
}

void FeedReader::listsCleared() {
  slots_.clear();
  detached_.reset();
}

Record* FeedReader::primary() {
  if (!slots_.empty()) {
    auto [list, index] = slots_.front();
    RecordList& records = lists_[list];
    return index < records.size() ? &records[index] : nullptr;
  }
  return detached_ ? &*detached_ : nullptr;
}

void FeedReader::startElement(std::string_view name) {
  const auto& opening = openingElements();
  auto it = opening.find(name);
  if (it == opening.end()) {
    textInProgress_.clear();  // a field
    return;
  }
  if (!it->second) return;  // a container that does nothing
  slots_.clear();
  detached_.emplace();
}

void FeedReader::characterData(std::string_view piece) { textInProgress_ += trimWhiteSpace(piece); }

void FeedReader::appendCurrent(FeedList list) {
  RecordList& records = lists_[list];
  if (slots_.empty()) {
    records.push_back(std::move(*detached_));
    detached_.reset();
  } else {
    Record* record = primary();
    if (!record) return;
    records.push_back(*record);
  }
  slots_.emplace_back(list, records.size() - 1);
}

void FeedReader::storeField(const std::string& name) {
  if (slots_.empty()) {
    if (detached_) (*detached_)[name] = textInProgress_;
    return;
  }
  for (auto [list, index] : slots_) {
    RecordList& records = lists_[list];
    if (index < records.size()) records[index][name] = textInProgress_;
  }
}

void FeedReader::endElement(std::string_view name) {
  const auto& filling = fillingElements();
  if (auto it = filling.find(name); it != filling.end()) {
    Record* record = primary();
    if (!record) return;
    if (record->empty() && !it->second.appendEmpty) return;
    appendCurrent(it->second.list);
    return;
  }
  if (silentEnds().count(name)) return;
  storeField(std::string(name));
}

}  // namespace tessavo
