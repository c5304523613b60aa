#include "sync/feed_reader.h"

#include <expat.h>

#include <cassert>
#include <memory>
#include <unordered_map>

namespace tessavo {
namespace {

// What an element's start and end do.
enum class StartAction : unsigned char { kField, kOpenRecord, kNothing };
// kField stores the collected text under the element's name. kAppend passes over a record that has
// no fields yet, while kAppendEvenEmpty adds it too.
enum class EndAction : unsigned char { kField, kAppend, kAppendEvenEmpty, kNothing };
// The defaults matter: a name entered for its start alone still acts as a field at its end, and
// the reverse.
struct ElementRule {
  StartAction start = StartAction::kField;
  EndAction end = EndAction::kField;
  FeedList list = FeedList::kKbn;  // for kAppend / kAppendEvenEmpty
};

// The elements that are not plain fields; any other element is a field.
const std::unordered_map<std::string_view, ElementRule>& elementRules() {
  // Built once, at the first call. The keys are views of string literals, which live as long as
  // the program.
  static const std::unordered_map<std::string_view, ElementRule> rules = [] {
    std::unordered_map<std::string_view, ElementRule> m;
    // Start opens a new empty current record.
    for (std::string_view n : {"kbn_infos_count",
                               "kbn_info",
                               "kbn_infos",
                               "categories_count",
                               "categories",
                               "category",
                               "paper_size_infos_count",
                               "paper_size_info",
                               "paper_size_infos",
                               "paper_infos_count",
                               "paper_info",
                               "paper_group_infos_count",
                               "paper_group_info",
                               "paper_group_infos",
                               "pict_group_infos_count",
                               "pict_group_info",
                               "generic_group_infos_count",
                               "generic_group_info",
                               "paper_relation2s_count",
                               "paper_relation2",
                               "paper_relations2",
                               "template_infos_count",
                               "templateInfo",
                               "pict_group_top_level_infos_count",
                               "pict_group_top_level_info",
                               "pict_group_sub_level_infos_count",
                               "pict_group_sub_level_info",
                               "subLevelInfo",
                               "genGroupInfo",
                               "pictInfo"}) {
      // operator[] adds a default rule for a new name, so each loop sets one side and leaves the
      // other: paper_size_infos opens a record here and gets kNothing for its end below.
      m[n].start = StartAction::kOpenRecord;
    }
    // Start does nothing.
    for (std::string_view n : {"paper_infos", "pict_group_infos", "generic_group_infos"})
      m[n].start = StartAction::kNothing;
    // End appends the current record (the kbn elements even when it is empty).
    const std::pair<std::string_view, FeedList> filling[] = {
        {"categories_count", FeedList::kData},
        {"categories", FeedList::kData},
        {"category", FeedList::kData},
        {"paper_size_infos_count", FeedList::kPaperSize},
        {"paper_size_info", FeedList::kPaperSize},
        {"paper_infos_count", FeedList::kPaperInfo},
        {"paper_info", FeedList::kPaperInfo},
        {"paper_group_infos_count", FeedList::kPaperGroup},
        {"paper_group_info", FeedList::kPaperGroup},
        {"pict_group_infos_count", FeedList::kPictGroup},
        {"pict_group_info", FeedList::kPictGroup},
        {"generic_group_infos_count", FeedList::kGenericGroup},
        {"generic_group_info", FeedList::kGenericGroup},
        {"paper_relation2s_count", FeedList::kPaperRelation},
        {"paper_relation2", FeedList::kPaperRelation},
        {"template_infos_count", FeedList::kTemplate},
        {"templateInfo", FeedList::kTemplate},
        {"pict_group_top_level_infos_count", FeedList::kPictGroupTopLevel},
        {"pict_group_top_level_info", FeedList::kPictGroupTopLevel},
        {"pict_group_sub_level_infos_count", FeedList::kPictGroupSubLevel},
        {"pict_group_sub_level_info", FeedList::kPictGroupSubLevel},
        {"subLevelInfo", FeedList::kPictSubLevelImage},
        {"genGroupInfo", FeedList::kGenericPictGroup},
        {"pictInfo", FeedList::kPictInfoImage},
    };
    for (const auto& [n, list] : filling) {
      m[n].end = EndAction::kAppend;
      m[n].list = list;
    }
    for (std::string_view n : {"kbn_infos_count", "kbn_info", "kbn_infos"}) {
      m[n].end = EndAction::kAppendEvenEmpty;
      m[n].list = FeedList::kKbn;
    }
    // End does nothing (`paper_relations2` is not among them: its end stores a field).
    for (std::string_view n :
         {"paper_size_infos", "paper_infos", "paper_group_infos", "pict_group_infos", "generic_group_infos",
          "paper_relation2s", "template_infos", "pict_group_top_level_infos", "pict_group_sub_level_infos"}) {
      // template_infos and some others are entered in this loop alone, so their start still clears
      // the text buffer.
      m[n].end = EndAction::kNothing;
    }
    return m;
  }();
  return rules;
}

const ElementRule kFieldRule{};

const ElementRule& ruleOf(std::string_view name) {
  const auto& rules = elementRules();
  auto it = rules.find(name);
  return it == rules.end() ? kFieldRule : it->second;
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
  // The white space characters left to test take three bytes each in UTF-8.
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  // In code points: U+2000 to U+200A, U+2028, U+2029 and U+202F.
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
    // The character must fill the tail exactly. U+3000 (E3 80 80) is found at length 3 and
    // matches; a space followed by a stray byte 80 is found at length 2 but measures 1, so nothing
    // is trimmed.
    return leadingSpaceLength(tail) == len ? len : 0;
  }
  return 0;
}

extern "C" void onStart(void* user, const XML_Char* name, const XML_Char**) {
  assert(user != nullptr && name != nullptr);
  static_cast<FeedReader*>(user)->startElement(name);
}
extern "C" void onEnd(void* user, const XML_Char* name) {
  assert(user != nullptr && name != nullptr);
  static_cast<FeedReader*>(user)->endElement(name);
}
extern "C" void onText(void* user, const XML_Char* text, int length) {
  assert(user != nullptr && text != nullptr && length >= 0);
  static_cast<FeedReader*>(user)->characterData(std::string_view(text, static_cast<size_t>(length)));
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

// Each turn takes off one character: from U+3000, "A" and a space, the first loop removes three
// bytes, the second one byte, and "A" is left. A piece of nothing but white space comes back
// empty.
std::string_view trimWhiteSpace(std::string_view piece) {
  while (size_t n = leadingSpaceLength(piece)) piece.remove_prefix(n);
  while (size_t n = trailingSpaceLength(piece)) piece.remove_suffix(n);
  return piece;
}

void FeedLists::clear() {
  for (auto& list : records) list.clear();
  downloadPaths.clear();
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
  // The body runs once even for an empty document, which expat then reports as an error. A
  // document of 1.5 GiB goes in as a piece of 1 GiB and a final one of 0.5 GiB.
  do {
    const size_t n = std::min(document.size(), kChunk);
    const bool last = n == document.size();
    if (XML_Parse(parser.get(), document.data(), static_cast<int>(n), last ? 1 : 0) != XML_STATUS_OK) return false;
    document.remove_prefix(n);
  } while (!document.empty());
  return true;
}

void FeedReader::listsCleared() {
  // A kept index could match a new, unrelated record in the refilled list, and a later field would
  // be written into it.
  slots_.clear();
  detached_.reset();
}

Record* FeedReader::primary() {
  if (!slots_.empty()) {
    auto [list, index] = slots_.front();
    RecordList& records = lists_[list];
    // The index is checked in case the list has been emptied since the record was appended.
    return index < records.size() ? &records[index] : nullptr;
  }
  return detached_ ? &*detached_ : nullptr;
}

void FeedReader::startElement(std::string_view name) {
  switch (ruleOf(name).start) {
    case StartAction::kField:
      textInProgress_.clear();
      return;
    case StartAction::kNothing:
      return;
    case StartAction::kOpenRecord:
      // Records already appended stay in their lists; an open one that was not appended yet is
      // replaced. An enclosing record does not become current again when this one ends.
      slots_.clear();
      detached_.emplace();
      return;
  }
}

// The parser hands a field's text over in pieces (an entity reference or a
// line break starts a new one), so the text is gathered whole and trimmed
// once, when the field ends.
void FeedReader::characterData(std::string_view piece) { textInProgress_ += piece; }

void FeedReader::appendCurrent(FeedList list) {
  assert(list != FeedList::kDownloadPaths && "the download queue holds paths, not records");
  assert((!slots_.empty() || detached_) && "a current record to append");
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

void FeedReader::storeField(std::string name) {
  const std::string_view text = trimWhiteSpace(textInProgress_);
  if (slots_.empty()) {
    if (detached_) detached_->insert_or_assign(std::move(name), std::string(text));
    return;
  }
  for (auto [list, index] : slots_) {
    RecordList& records = lists_[list];
    if (index < records.size()) records[index].insert_or_assign(name, std::string(text));
  }
}

// Ends nest: with empty lists and a category inside categories that holds one field, the end of
// category appends the record to kData at index 0, and the end of categories finds the same record
// through slots_ and appends it again at index 1. A field that ends after that, before another
// record opens, is written to both.
void FeedReader::endElement(std::string_view name) {
  const ElementRule& rule = ruleOf(name);
  switch (rule.end) {
    case EndAction::kNothing:
      return;
    case EndAction::kField:
      storeField(std::string(name));
      return;
    case EndAction::kAppend:
    case EndAction::kAppendEvenEmpty: {
      Record* record = primary();
      if (!record) return;
      // A categories_count element holding plain text opens an empty record that is dropped here,
      // whereas kbn_infos_count adds its empty record to kKbn.
      if (record->empty() && rule.end != EndAction::kAppendEvenEmpty) return;
      appendCurrent(rule.list);
      return;
    }
  }
}

}  // namespace tessavo
