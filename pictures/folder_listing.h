// Listing of the material folders.
//
// The picture lists name the files and subfolders of a group folder, either
// one level deep or walked depth first. Entries come in the order the
// directory listing yields them (never sorted); hidden entries (names that
// begin with ".") are left out together with their contents. A group folder
// is listed only when it lies, after resolving symbolic links, inside its
// material folder; a symbolic link among the entries is listed only when it
// points to something inside the material folder, and the walk never
// descends through one (so no link leads out of the material or round in a
// loop). Callable from any thread; failures give fewer entries, never throw.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tessavo {

// One listed file or folder.
struct FolderEntry {
  std::string path;       // absolute path as reached from the group folder (links not resolved)
  bool isFolder = false;  // a subfolder, or a link to a folder inside the material folder
};

// How deep a listing goes.
enum class ListingDepth {
  kOneLevel,    // the folder's own entries; subfolders are entries, their contents are not listed
  kDepthFirst,  // every entry below the folder, a folder's own entry before its contents
};

// The entries of `folder`, which must lie inside `materialRoot` (both
// absolute). A folder that is missing, unreadable, not a folder or outside
// `materialRoot` gives no entries; an unreadable subfolder is listed as an
// entry but gives no contents.
std::vector<FolderEntry> listMaterialFolder(const std::filesystem::path& materialRoot,
                                            const std::filesystem::path& folder, ListingDepth depth);

// Called once per listed entry, in listing order, with its path and whether it is a folder.
using FolderEntryVisitor = std::function<void(const std::string& path, bool isFolder)>;

// The same listing as listMaterialFolder, handing each entry to `visit` as
// it is read instead of collecting them.
void visitMaterialFolder(const std::filesystem::path& materialRoot, const std::filesystem::path& folder,
                         ListingDepth depth, const FolderEntryVisitor& visit);

}  // namespace tessavo
