// Test support for pictures/: a temporary data folder with the catalogue
// schema, helpers to make material folders with real files, and the
// expected picture-list lines of a folder in the order the system lists it.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"

namespace tessavo::testing {

namespace fs = std::filesystem;

// Creates the file `p` (and its folders) with a little content.
inline void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The visible names of `folder` in the order the system yields them.
inline std::vector<std::string> visibleNamesInOsOrder(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.front() != '.') names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The eight lines of one picture in the group picture lists.
inline std::string pictInfoLines(size_t pno, const std::string& address) {
  return "  <pictInfo>\n  <pno>\n" + std::to_string(pno) + "  </pno>\n  <thumbUrl>\n" + address +
         "  </thumbUrl>\n  <imageUrl>\n" + address + "  </imageUrl>\n  </pictInfo>\n";
}

inline const std::string kEmptyPictList = "<pictInfoList>\n  </pictInfoList>\n";

class PictureTest : public StoreTest {
 protected:
  std::string material() const { return dataFolder() + "/sozai4_S"; }
  // "file://" + the data folder, for building expected addresses (the temp
  // folder's path holds only URL-safe characters).
  std::string dataUrl() const { return "file://" + dataFolder(); }
};

}  // namespace tessavo::testing
