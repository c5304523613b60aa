// The feed reader and its record lists.
//
// Every XML document the catalogue synchronisation reads (a table feed, a
// material or template list of the server, the local sub-level list) goes
// through FeedReader, which turns element names into records of fifteen
// lists (FeedLists). A record opens at a record element, collects one text
// per field element (its character data whole, white space trimmed from both
// ends once, at the field's end) and is appended to its list at a filling
// element. The
// reader never clears a list; a document that is not well-formed stops at
// its first error and keeps what was appended before it.
//
// Not locked: one piece of work (an update pass or a download run) uses a
// reader and its lists at a time, on one thread at a time.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/catalogue_tables.h"
#include "store/record.h"

namespace tessavo {

// The fifteen lists of the downloader. The feed of each table of the update
// pass fills the list at the table's position in the pass (store/catalogue_tables.h).
enum class FeedList : size_t {
  kKbn = updatePosition(kKbnTable),                      // reference codes
  kData = updatePosition(kCategoryTable),                // categories
  kPaperSize = updatePosition(kPaperSizeTable),          // paper sizes
  kPaperInfo = updatePosition(kPaperTable),              // paper products
  kPaperGroup = updatePosition(kPaperGroupTable),        // paper groups
  kPictGroup = updatePosition(kPictGroupTable),          // picture groups
  kGenericGroup = updatePosition(kGenericGroupTable),    // generic picture groups
  kPaperRelation = updatePosition(kPaperRelationTable),  // paper relations
  kTemplate = updatePosition(kTemplateTable),            // templates
  kPictGroupTopLevel = updatePosition(kTopLevelTable),   // picture tabs
  kPictGroupSubLevel = updatePosition(kSubLevelTable),   // picture sub-levels
  kDownloadPaths = kUpdateTableCount,                    // server paths of the download queue, not records
  kPictSubLevelImage,                                    // the pictures of one sub-level
  kGenericPictGroup,                                     // the generic picture groups of one level
  kPictInfoImage,                                        // the pictures of one group
};
inline constexpr size_t kFeedListCount = 15;
static_assert(static_cast<size_t>(FeedList::kPictInfoImage) + 1 == kFeedListCount);

// The list the feed of the table at `position` of the update pass fills.
constexpr FeedList feedListOf(size_t position) {
  assert(position < kUpdateTableCount && "a position of the table order");
  return static_cast<FeedList>(position);
}

// The record lists and the download queue.
struct FeedLists {
  // The record lists, indexed by FeedList (the kDownloadPaths slot stays empty).
  std::array<RecordList, kFeedListCount> records;
  // The download queue's server paths.
  std::vector<std::string> downloadPaths;

  RecordList& operator[](FeedList list) { return records[static_cast<size_t>(list)]; }
  const RecordList& operator[](FeedList list) const { return records[static_cast<size_t>(list)]; }
  // Empties every list and the queue.
  void clear();
};

// Reads documents into a FeedLists. Holds the current record and the text
// buffer from one document to the next, as the downloader does.
class FeedReader {
 public:
  explicit FeedReader(FeedLists& lists) : lists_(lists) {}

  // Clears the text buffer, then reads `document` into the lists. Returns
  // false when the document stopped at a well-formedness error (what was read
  // before it stays); callers go on as if it had ended there.
  bool read(std::string_view document);

  // Call when the lists were emptied: the current record lived in them and
  // is dropped (every filling element opens a record of its own, so no later
  // document can see it).
  void listsCleared();

  // Element callbacks (public for the parser glue; not for other callers).
  void startElement(std::string_view name);
  void endElement(std::string_view name);
  void characterData(std::string_view piece);

 private:
  void appendCurrent(FeedList list);
  void storeField(std::string name);

  Record* primary();

  FeedLists& lists_;
  // The current record before it is first appended.
  std::optional<Record> detached_;
  // Once appended, the current record lives in the first of these list slots
  // and every later append adds a slot; a field that ends after an append is
  // written into each of them, so the lists behave as if they held the
  // record itself rather than copies.
  std::vector<std::pair<FeedList, size_t>> slots_;
  std::string textInProgress_;
};

// Trims Unicode white space and line breaks from both ends of a UTF-8 piece.
std::string_view trimWhiteSpace(std::string_view piece);

}  // namespace tessavo
