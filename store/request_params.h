// Request parameters of the catalogue handlers.
//
// The parameter part of a request target is the text between its first "@"
// and the next "@" (or the end); its items are separated by "&"; each item
// is a key (before the first "=") and a value (between the first and second
// "="). Where a handler decodes, the whole target is percent-decoded before
// it is split. Pure functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// One key=value item.
struct RequestItem {
  std::string key;
  std::string value;
};
using RequestItems = std::vector<RequestItem>;

// How a handler reads its target.
enum class Decoding { kAsSent, kPercentDecoded };

// The items of `target`. Absent for a malformed request: no "@", an item
// without "=" (an empty item too), or, with kPercentDecoded, an invalid
// percent-encoding.
std::optional<RequestItems> requestItems(std::string_view target, Decoding decoding);

// The keyword of a search item as sent (not percent-decoded): a browser
// percent-encodes every non-ASCII character, so each run of escapes that
// spells a UTF-8 character of bytes >= 0x80 is decoded; every other escape
// stays as it stands ("50%25" keeps its "%" as a LIKE wildcard, "%41" is
// not "A").
std::string searchKeyword(std::string_view sent);

}  // namespace tessavo
