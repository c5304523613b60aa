/*
 * Runs the material folder listing against a real directory tree and compares it with what the
 * operating system reports. The fixture builds the tree before each test, and a small adapter
 * reduces the entries to path and folder flag so that whole listings can be compared. Expected
 * one-level results come from reading the same directory independently, because its order can't be
 * written down in advance. Further tests cover depth-first order, unusable folders and symbolic
 * links that lead outside the root.
 */
#include "pictures/folder_listing.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/store/catalogue_home.h"

namespace tessavo {
namespace {
namespace fs = std::filesystem;

// Creates missing parent folders first, since opening a file does not. The temporary stream is
// destroyed at the end of its statement, so the file is written and closed before a listing reads
// it.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The names of `folder` in the order the operating system yields them.
std::vector<std::string> osOrder(const fs::path& folder) {
  std::vector<std::string> names;
  // The folder must exist and be readable, because the handle goes straight to readdir. Other dot
  // names are kept here; expectedOneLevel drops them.
  DIR* dir = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The defaulted comparison lets EXPECT_EQ compare whole vectors, so path, folder flag and order
// must all agree.
struct Listed {
  std::string path;
  bool isFolder;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> list(const fs::path& root, const fs::path& folder, ListingDepth depth) {
  std::vector<Listed> out;
  for (const auto& e : listMaterialFolder(root, folder, depth)) out.push_back({e.path, e.isFolder});
  return out;
}

class FolderListingTest : public ::testing::Test {
 protected:
  FolderListingTest() : root_(fs::path(home_.root()) / "sozai4_S"), group_(root_ / "flowers") {
    touch(group_ / "a.png");
    touch(group_ / "b png.png");
    touch(group_ / ".DS_Store");
    touch(group_ / "sub" / "inner.png");
    touch(group_ / "sub" / "deeper" / "deep.png");
    touch(group_ / "v1.2" / "in_dotted.png");
    touch(group_ / ".hidden" / "secret.png");
    touch(group_ / "\xE6\xB1\x8E\xE7\x94\xA8" / "j.png");
  }

  // The expected one-level listing of `folder`: OS order, hidden names out.
  std::vector<Listed> expectedOneLevel(const fs::path& folder) {
    std::vector<Listed> out;
    for (const auto& name : osOrder(folder)) {
      if (name.front() == '.') continue;
      out.push_back({(folder / name).string(), fs::is_directory(folder / name)});
    }
    return out;
  }

  // Must stay declared before root_ and group_: members are initialised in declaration order, and
  // root_ is built from home_.root(), then group_ from root_.
  testing::CatalogueHome home_;
  fs::path root_;
  fs::path group_;
};

TEST_F(FolderListingTest, OneLevelKeepsDirectoryOrderAndLeavesHiddenOut) {
  const auto listed = list(root_, group_, ListingDepth::kOneLevel);
  EXPECT_EQ(listed, expectedOneLevel(group_));
  EXPECT_EQ(listed.size(), 5u);  // a.png, "b png.png", sub, v1.2, the Japanese folder
}

TEST_F(FolderListingTest, DirectoryOrderIsTheSystemsNotSorted) {
  const fs::path many = root_ / "many";
  // Creates the files in scrambled name order: i = 1 gives f919, i = 2 gives f838. As 7919 and
  // 1000 share no factor, the 200 names are all different.
  for (int i = 0; i < 200; ++i) touch(many / ("f" + std::to_string(i * 7919 % 1000) + ".png"));
  EXPECT_EQ(list(root_, many, ListingDepth::kOneLevel), expectedOneLevel(many));
}

TEST_F(FolderListingTest, DepthFirstPutsEachFolderBeforeItsContents) {
  const auto listed = list(root_, group_, ListingDepth::kDepthFirst);
  std::vector<std::string> paths;
  for (const auto& e : listed) paths.push_back(e.path);
  // Gives -1 for a path that isn't listed, so a "comes after" check means something only if the
  // earlier path is known to be present. The assertion on "sub" below secures that, and also the
  // indexing from its position.
  auto at = [&](const fs::path& p) {
    auto it = std::find(paths.begin(), paths.end(), p.string());
    return it == paths.end() ? -1 : static_cast<int>(it - paths.begin());
  };
  // Five visible entries at the top, three below "sub" (inner.png, deeper, deep.png), one in v1.2
  // and one in the Japanese folder make 10.
  EXPECT_EQ(listed.size(), 10u);
  ASSERT_GE(at(group_ / "sub"), 0);
  EXPECT_GT(at(group_ / "sub" / "inner.png"), at(group_ / "sub"));
  EXPECT_GT(at(group_ / "sub" / "deeper" / "deep.png"), at(group_ / "sub" / "deeper"));
  EXPECT_GT(at(group_ / "sub" / "deeper"), at(group_ / "sub"));
  EXPECT_GE(at(group_ / "v1.2" / "in_dotted.png"), 0);
  EXPECT_EQ(at(group_ / ".hidden"), -1);
  EXPECT_EQ(at(group_ / ".hidden" / "secret.png"), -1);
  // A folder's contents follow it directly, before the next entry of its parent.
  const int sub = at(group_ / "sub");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // three entries below "sub" must fill the next three places, in whichever order the system
  // gives.
  EXPECT_EQ(paths[sub + 1].rfind((group_ / "sub").string() + "/", 0), 0u);
  EXPECT_EQ(paths[sub + 2].rfind((group_ / "sub").string() + "/", 0), 0u);
  EXPECT_EQ(paths[sub + 3].rfind((group_ / "sub").string() + "/", 0), 0u);
}

TEST_F(FolderListingTest, MissingOrPlainFileFolderGivesNoEntries) {
  EXPECT_TRUE(list(root_, root_ / "missing", ListingDepth::kOneLevel).empty());
  EXPECT_TRUE(list(root_, group_ / "a.png", ListingDepth::kDepthFirst).empty());
  // Here the group folder exists but the root doesn't, so the listing must fail on the root alone.
  EXPECT_TRUE(list(fs::path(home_.root()) / "no-root", group_, ListingDepth::kOneLevel).empty());
}

TEST_F(FolderListingTest, EmptyFolderNameListsTheMaterialFolderItself) {
  const auto listed = list(root_, root_ / "", ListingDepth::kOneLevel);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (Listed{(root_ / "flowers").string(), true}));
}

TEST_F(FolderListingTest, NothingOutsideTheMaterialFolderIsListed) {
  // A sibling of the material folder, reached below through links and through "..".
  const fs::path outside = fs::path(home_.root()) / "private";
  touch(outside / "passwords.txt");
  fs::create_directory_symlink(outside, group_ / "link_out");
  fs::create_symlink(outside / "passwords.txt", group_ / "file_out");
  fs::create_symlink(group_ / "missing.png", group_ / "dangling");
  fs::create_symlink(group_ / "a.png", group_ / "link_in.png");
  // Points back at its own parent, so a walk that followed it would keep finding the same folder
  // again.
  fs::create_directory_symlink(group_, group_ / "loop");
  fs::create_directory_symlink(outside, root_ / "escape");

  // Group folders that lead out of the material folder.
  EXPECT_TRUE(list(root_, root_ / "..", ListingDepth::kOneLevel).empty());
  // This path begins with the root's text yet resolves outside it, so comparing prefixes of the
  // unresolved path would not be enough.
  EXPECT_TRUE(list(root_, root_ / "../private", ListingDepth::kDepthFirst).empty());
  EXPECT_TRUE(list(root_, root_ / "escape", ListingDepth::kOneLevel).empty());

  const auto listed = list(root_, group_, ListingDepth::kDepthFirst);
  std::vector<std::string> paths;
  for (const auto& e : listed) paths.push_back(e.path);
  for (const auto& p : paths) EXPECT_EQ(p.find("passwords"), std::string::npos) << p;
  auto has = [&](const fs::path& p) { return std::find(paths.begin(), paths.end(), p.string()) != paths.end(); };
  EXPECT_FALSE(has(group_ / "link_out"));
  EXPECT_FALSE(has(group_ / "file_out"));
  EXPECT_FALSE(has(group_ / "dangling"));
  // The link's target lies inside the root, so it is listed, under the link's own path and not the
  // target's.
  EXPECT_TRUE(has(group_ / "link_in.png"));
  // A link to a folder inside is listed as a folder but not walked into.
  ASSERT_TRUE(has(group_ / "loop"));
  EXPECT_FALSE(has(group_ / "loop" / "a.png"));
  for (const auto& e : listed) {
    if (e.path == (group_ / "loop").string()) {
      EXPECT_TRUE(e.isFolder);
    }
  }
}

}  // namespace
}  // namespace tessavo
