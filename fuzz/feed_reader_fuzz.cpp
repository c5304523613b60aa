// Fuzzes the feed reader with any document the catalogue server (or a file
// in the data folder) may hand it. The input is split at the first NUL byte
// into two documents read one after the other by the same reader, as an
// update pass reads its feeds; an odd first byte empties the lists in
// between, as the downloader does between passes.
#include <cstdint>
#include <string_view>

#include "sync/feed_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessavo;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool clearBetween = !input.empty() && (input[0] & 1) != 0;
  const size_t split = input.find('\0');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  FeedLists lists;
  FeedReader reader(lists);
  reader.read(first);
  if (clearBetween) {
    lists.clear();
    reader.listsCleared();
  }
  reader.read(second);
  size_t fields = 0;
  for (const RecordList& list : lists.records) {
    for (const Record& record : list) fields += record.size();
  }
  // Touch every queue entry too, so that a dangling one shows up under ASan.
  for (const auto& path : lists.downloadPaths) fields += path.size();
  return fields == 0xFFFFFFFF ? 1 : 0;
}
