#include "pictures/folder_listing.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/log.h"

namespace tessavo {
namespace fs = std::filesystem;
namespace {

// True for a name that begins with "." (`path` is the entry's full path).
bool isHidden(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return nameAt < path.size() && path[nameAt] == '.';
}

// True when `inner` is `outer` or lies below it (both canonical).
bool liesWithin(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

class Walker {
 public:
  Walker(fs::path canonicalRoot, ListingDepth depth) : root_(std::move(canonicalRoot)), depth_(depth) {}

  // Lists `folder` into `entries`; descends into plain subfolders when walking depth first.
  void walk(const fs::path& folder) {
    std::vector<fs::directory_iterator> open;
    std::error_code ec;
    open.emplace_back(folder, ec);
    if (ec) return;
    while (!open.empty()) {
      fs::directory_iterator& it = open.back();
      if (it == fs::directory_iterator()) {
        open.pop_back();
        continue;
      }
      bool descend = false;
      std::optional<fs::path> sub;
      if (take(*it, descend) && descend && depth_ == ListingDepth::kDepthFirst) sub = it->path();
      it.increment(ec);
      if (ec) {
        // The rest of this folder cannot be read; go on with its parent.
        it = fs::directory_iterator();
        ec.clear();
      }
      if (sub) {
        fs::directory_iterator inner(*sub, ec);
        if (!ec) open.push_back(std::move(inner));
        ec.clear();
      }
    }
  }

  std::vector<FolderEntry> entries;

 private:
  // Adds `entry` unless it is hidden or a link leading out of the material
  // folder; `descend` tells whether the walk may go into it.
  bool take(const fs::directory_entry& entry, bool& descend) {
    const std::string& path = entry.path().native();
    if (isHidden(path)) return false;
    std::error_code ec;
    if (entry.is_symlink(ec)) {
      const fs::path target = fs::canonical(entry.path(), ec);
      if (ec || !liesWithin(target, root_)) return false;
      entries.push_back({path, fs::is_directory(target, ec)});
      return true;
    }
    const bool folder = entry.is_directory(ec);
    entries.push_back({path, folder});
    descend = folder;
    return true;
  }

  fs::path root_;
  ListingDepth depth_;
};

}  // namespace

std::vector<FolderEntry> listMaterialFolder(const fs::path& materialRoot, const fs::path& folder,
                                            ListingDepth depth) {
  try {
    std::error_code ec;
    const fs::path root = fs::canonical(materialRoot, ec);
    if (ec) return {};
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(resolved, ec)) return {};
    if (!liesWithin(resolved, root)) {
      logLine("group folder outside the material folder left out: " + folder.string());
      return {};
    }
    Walker walker(root, depth);
    walker.walk(folder);
    return std::move(walker.entries);
  } catch (const std::exception& e) {
    logLine(std::string("folder listing failed: ") + e.what());
    return {};
  }
}

}  // namespace tessavo
