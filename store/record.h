// Records and record lists.
//
// A record is one row of a server feed: element or column name -> text, as
// the feed reader delivers it. A record list is the ordered records of one
// table; it is the argument of every importData.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessavo {

using Record = std::map<std::string, std::string>;
using RecordList = std::vector<Record>;

}  // namespace tessavo
