// SvgData: the parts' SVG files, read from the product data folder.
//
// Holds nothing but the data folder it is made on; takes no database lock.
// Callable from any thread.
#pragma once

#include <optional>
#include <string>

namespace tessavo {

class SvgData {
 public:
  // The SVG files below `dataFolder` (none: every request is answered absent).
  explicit SvgData(std::optional<std::string> dataFolder) : dataFolder_(std::move(dataFolder)) {}

  // "/dbAccess/SVG_DATA": the UTF-8 text of the file named by the decoded
  // @-part, relative to the product data folder. Absent when the request is
  // malformed, the path has a ".." component or leads out of the folder
  // through a link, or the file is missing, no regular file, unreadable or
  // not UTF-8.
  std::optional<std::string> getSVG(const std::string& target) const;

 private:
  const std::optional<std::string> dataFolder_;
};

}  // namespace tessavo
