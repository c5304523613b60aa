#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/platform/temp_home.h"

namespace tessavo {
namespace {

TEST(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempHome home;
  const std::string path = home.root() + "/file.bin";
  ASSERT_TRUE(writeFileAtomically(path, "first"));
  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(writeFileAtomically(path, binary));
  EXPECT_EQ(readWholeFile(path), binary);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(home.root())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FilesTest, AtomicWriteIntoMissingFolderFailsAndReadOfMissingFileIsAbsent) {
  testing::TempHome home;
  EXPECT_FALSE(writeFileAtomically(home.root() + "/no/such/file", "x"));
  EXPECT_FALSE(readWholeFile(home.root() + "/missing").has_value());
}

}  // namespace
}  // namespace tessavo
