// SvgData: the parts' SVG files, read from the product data folder.
//
// Holds nothing but the data folder it is made on; takes no database lock.
// Callable from any thread.
#pragma once

#include <optional>
#include <string>

#include "route/catalogue_requests.h"

namespace tessavo {

class SvgData {
 public:
  // The SVG files below `dataFolder` (none: every request is answered absent).
  explicit SvgData(std::optional<std::string> dataFolder) : dataFolder_(std::move(dataFolder)) {}

  // "/dbAccess/SVG_DATA": the UTF-8 text of the file at `paths.path`
  // relative to the product data folder, else at `paths.olderPath` when
  // there is one. A path names no file when it has a ".." component or
  // leads out of the folder through a link, or the file is missing, no
  // regular file, unreadable or not UTF-8; absent when neither does.
  std::optional<std::string> getSVG(const SvgPaths& paths) const;

 private:
  const std::optional<std::string> dataFolder_;
};

}  // namespace tessavo
