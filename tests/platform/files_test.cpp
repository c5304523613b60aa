#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/temp_home.h"

namespace tessavo {
namespace {

TEST(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempHome home;
  const std::string path = home.root() + "/file.bin";
  ASSERT_TRUE(writeFileAtomically(path, "first").ok());
  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(writeFileAtomically(path, binary).ok());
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
  EXPECT_FALSE(writeFileAtomically(home.root() + "/no/such/file", "x").ok());
  EXPECT_FALSE(readWholeFile(home.root() + "/missing").has_value());
}

// Everything below `root`, as paths relative to it, in order.
std::vector<std::string> treeBelow(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A home holding the file "plain" and the folder "folder" with the file
// "folder/kept" in it; a failed write must leave exactly these behind.
class AtomicWriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeFileAtomically(home_.root() + "/plain", "plain").ok());
    std::filesystem::create_directory(home_.root() + "/folder");
    ASSERT_TRUE(writeFileAtomically(home_.root() + "/folder/kept", "kept").ok());
  }

  // Expects `written` to have failed at `step` with `error`, naming `path`,
  // and the home to be as SetUp left it.
  void expectFailure(const Status& written, const std::string& path, const char* step, int error) {
    EXPECT_EQ(written.code(), Status::Code::kIoError);
    EXPECT_EQ(written.message(), "Writing " + path + " failed: " + step + " (" + std::strerror(error) + ")");
    EXPECT_EQ(treeBelow(home_.root()), (std::vector<std::string>{"folder", "folder/kept", "plain"}));
    EXPECT_EQ(readWholeFile(home_.root() + "/plain"), "plain");
    EXPECT_EQ(readWholeFile(home_.root() + "/folder/kept"), "kept");
  }

  testing::TempHome home_;
};

struct WriteFailureCase {
  const char* label;
  const char* target;  // below the home
  const char* step;    // the step the Status names
  int error;
};

class AtomicWriteFailureReason : public AtomicWriteFailure, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(AtomicWriteFailureReason, NamesTheStepAndTheSystemsReason) {
  const WriteFailureCase& c = GetParam();
  const std::string path = home_.root() + "/" + c.target;
  expectFailure(writeFileAtomically(path, "new contents"), path, c.step, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicWriteFailureReason,
    ::testing::Values(WriteFailureCase{"ParentIsAFile", "plain/file", "create temporary file", ENOTDIR},
                      WriteFailureCase{"ParentIsMissing", "missing/file", "create temporary file", ENOENT},
                      WriteFailureCase{"TargetIsAFolder", "folder", "rename", EISDIR}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return info.param.label; });

// Lowers this process's file size limit to `bytes` and ignores SIGXFSZ, so
// that writing beyond the limit fails with EFBIG (for root as well); both are
// restored on destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    savedAction_ = ::signal(SIGXFSZ, SIG_IGN);
    ok_ = savedAction_ != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    if (savedAction_ != SIG_ERR) ::signal(SIGXFSZ, savedAction_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t savedAction_ = SIG_ERR;
  bool ok_ = false;
};

TEST_F(AtomicWriteFailure, WriteBeyondTheFileSizeLimitFailsAtWriteAndKeepsTheEarlierFile) {
  const std::string path = home_.root() + "/plain";
  Status written;
  {
    FileSizeLimit limit(4);
    ASSERT_TRUE(limit.ok()) << std::strerror(errno);
    written = writeFileAtomically(path, "contents longer than the limit");
  }
  expectFailure(written, path, "write", EFBIG);
}

}  // namespace
}  // namespace tessavo
