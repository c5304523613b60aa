// The keyword rule of the product search.
//
// The search reads its items as sent (route/catalogue_requests.h); its
// keyword is decoded here, by the search's own rule. Pure function, callable
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessavo {

// The keyword of a search item as sent (not percent-decoded): a browser
// percent-encodes every non-ASCII character, so each run of escapes that
// spells a UTF-8 character of bytes >= 0x80 is decoded; every other escape
// stays as it stands ("50%25" keeps its "%" as a LIKE wildcard, "%41" is
// not "A").
std::string searchKeyword(std::string_view sent);

}  // namespace tessavo
