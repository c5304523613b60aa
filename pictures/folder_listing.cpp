#include "pictures/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "platform/log.h"

namespace tessavo {
namespace fs = std::filesystem;
namespace {

// True when `inner` is `outer` or lies below it (both canonical).
bool liesWithin(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// An open directory stream, closed when it goes.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Opens the folder `name` inside the open folder `parent` without following
// a link (so a folder swapped for a link meanwhile is not entered).
DirStream openSubfolder(DIR* parent, const char* name) {
  const int fd = ::openat(::dirfd(parent), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return DirStream(dir);
}

// The kind of a directory entry, from the listing where it tells it.
enum class Kind { kFolder, kLink, kOther };

Kind kindOf(const dirent& entry, const std::string& path) {
  switch (entry.d_type) {
    case DT_DIR:
      return Kind::kFolder;
    case DT_LNK:
      return Kind::kLink;
    case DT_UNKNOWN:
      break;
    default:
      return Kind::kOther;
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return Kind::kOther;
  if (fs::is_symlink(status)) return Kind::kLink;
  return fs::is_directory(status) ? Kind::kFolder : Kind::kOther;
}

// Walks the folders with the directory streams of the system (readdir), in
// the order they yield entries; the links are resolved with std::filesystem.
class Walker {
 public:
  Walker(fs::path canonicalRoot, ListingDepth depth, const FolderEntryVisitor& visit)
      : root_(std::move(canonicalRoot)), depth_(depth), visit_(visit) {}

  // Hands the entries of `folder` to the visitor; descends into plain subfolders when walking depth first.
  void walk(const std::string& folder) {
    struct Open {
      DirStream dir;
      std::string path;  // the folder's path, ending in "/"
    };
    std::vector<Open> open;
    DirStream top(::opendir(folder.c_str()));
    if (!top) return;
    open.push_back({std::move(top), folder.empty() || folder.back() != '/' ? folder + "/" : folder});
    while (!open.empty()) {
      const dirent* entry = ::readdir(open.back().dir.get());
      if (!entry) {
        // The end of the folder, or the rest of it cannot be read: go on with its parent.
        open.pop_back();
        continue;
      }
      const char* name = entry->d_name;
      if (name[0] == '.') continue;  // hidden, and the "." and ".." entries
      std::string path = open.back().path + name;
      const Kind kind = kindOf(*entry, path);
      if (kind == Kind::kLink) {
        std::error_code ec;
        const fs::path target = fs::canonical(path, ec);
        if (ec || !liesWithin(target, root_)) continue;
        const bool folder = fs::is_directory(target, ec);
        visit_(path, folder);
        continue;
      }
      const bool isFolder = kind == Kind::kFolder;
      visit_(path, isFolder);
      if (!isFolder || depth_ != ListingDepth::kDepthFirst) continue;
      DirStream sub = openSubfolder(open.back().dir.get(), name);
      if (sub) open.push_back({std::move(sub), path + "/"});
    }
  }

 private:
  fs::path root_;
  ListingDepth depth_;
  const FolderEntryVisitor& visit_;
};

}  // namespace

void visitMaterialFolder(const fs::path& materialRoot, const fs::path& folder, ListingDepth depth,
                         const FolderEntryVisitor& visit) {
  try {
    std::error_code ec;
    const fs::path root = fs::canonical(materialRoot, ec);
    if (ec) return;
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(resolved, ec)) return;
    if (!liesWithin(resolved, root)) {
      logLine("group folder outside the material folder left out: " + folder.string());
      return;
    }
    Walker(root, depth, visit).walk(folder.string());
  } catch (const std::exception& e) {
    logLine(std::string("folder listing failed: ") + e.what());
  }
}

std::vector<FolderEntry> listMaterialFolder(const fs::path& materialRoot, const fs::path& folder, ListingDepth depth) {
  std::vector<FolderEntry> entries;
  try {
    visitMaterialFolder(materialRoot, folder, depth, [&entries](const std::string& path, bool isFolder) {
      entries.push_back({path, isFolder});
    });
  } catch (const std::bad_alloc&) {
    logLine("folder listing failed: out of memory");
    entries.clear();
  }
  return entries;
}

}  // namespace tessavo
