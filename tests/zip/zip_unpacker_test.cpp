#include "zip/zip_unpacker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/log_capture.h"
#include "tests/zip/zip_builder.h"
#include "zip/zip_reader.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;

// A scratch area: `outer` holds the target folder and nothing else, so
// anything an archive writes outside the target shows up in `outer`.
class ZipUnpackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessavo-unzip-XXXXXX").string();
    outer_ = ::mkdtemp(pattern.data());
    target_ = outer_ + "/target";
    fs::create_directories(target_);
    archive_ = target_ + "/image.zip";
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    std::error_code ec;
    fs::remove_all(outer_, ec);
  }

  // Names of everything under `outer_` that is not inside the target folder.
  std::vector<std::string> outsideEntries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(outer_)) {
      if (entry.path() != fs::path(target_)) found.push_back(entry.path().filename().string());
    }
    return found;
  }
  // Everything under the target except the archive, as relative paths.
  std::vector<std::string> targetFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(target_)) {
      if (entry.path() != fs::path(archive_)) found.push_back(fs::relative(entry.path(), target_).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string content(const std::string& relative) const {
    return readWholeFile(target_ + "/" + relative).value_or("<missing>");
  }
  bool logged(const std::string& piece) { return log_->contains(piece); }

  std::string outer_, target_, archive_;
  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
};

struct UnsafeName {
  const char* label;
  std::string name;
};

void PrintTo(const UnsafeName& name, std::ostream* out) { *out << name.label; }

class UnsafeEntryTest : public ZipUnpackerTest, public ::testing::WithParamInterface<UnsafeName> {};

TEST_P(UnsafeEntryTest, UnsafeEntryIsSkippedAndNothingLandsOutside) {
  std::string name = GetParam().name;
  if (name.find("@OUTER@") != std::string::npos) name.replace(name.find("@OUTER@"), 7, outer_);
  {
    ZipBuilder zip(archive_);
    zip.file(name, "evil").file("good.txt", "good");
  }
  UnpackReport report = unpackArchive(archive_, target_);
  EXPECT_TRUE(report.ok()) << unpackOutcomeText(report.outcome);
  EXPECT_EQ(report.filesWritten, 1u);
  EXPECT_EQ(report.entriesSkipped, 1u);
  EXPECT_EQ(content("good.txt"), "good");
  EXPECT_EQ(outsideEntries(), std::vector<std::string>{});
  EXPECT_TRUE(logged("unzip: skipped entry"));
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeEntryTest,
                         ::testing::Values(UnsafeName{"ParentStep", "../evil.txt"},
                                           UnsafeName{"NestedParentSteps", "ok/../../evil2.txt"},
                                           UnsafeName{"AbsoluteIntoOuter", "@OUTER@/abs.txt"},
                                           UnsafeName{"BackslashSteps", "..\\evil.txt"}, UnsafeName{"OnlyParent", ".."},
                                           UnsafeName{"ParentFolderEntry", "../evil/"}),
                         [](const ::testing::TestParamInfo<UnsafeName>& info) { return info.param.label; });

class SymbolicLinkEntryTest : public ZipUnpackerTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SymbolicLinkEntryTest, SymbolicLinkEntryIsSkippedSoLaterEntriesCannotFollowIt) {
  {
    ZipBuilder zip(archive_);
    zip.symlink("link", outer_, GetParam()).file("link/escaped.txt", "through the link");
  }
  UnpackReport report = unpackArchive(archive_, target_);
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.entriesSkipped, 1u);
  EXPECT_FALSE(fs::is_symlink(target_ + "/link"));
  EXPECT_EQ(content("link/escaped.txt"), "through the link");
  EXPECT_EQ(outsideEntries(), std::vector<std::string>{});
  EXPECT_TRUE(logged("symbolic link"));
}

// Archives made on Unix and on macOS both carry Unix mode bits.
INSTANTIATE_TEST_SUITE_P(Hosts, SymbolicLinkEntryTest,
                         ::testing::Values(ZipBuilder::kHostUnix, ZipBuilder::kHostMacOsX),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return info.param == ZipBuilder::kHostMacOsX ? std::string("MacOs") : std::string("Unix");
                         });

TEST_F(ZipUnpackerTest, ExistingLinkInTargetLeadingOutIsNotFollowed) {
  fs::create_directory_symlink(outer_, target_ + "/esc");
  {
    ZipBuilder zip(archive_);
    zip.file("esc/evil.txt", "evil").file("esc/sub/evil.txt", "evil").file("good.txt", "good");
  }
  unpackArchive(archive_, target_);
  EXPECT_EQ(content("good.txt"), "good");
  EXPECT_EQ(outsideEntries(), std::vector<std::string>{});
}

TEST_F(ZipUnpackerTest, NamesArriveAsUtf8AndCp437NamesAreConverted) {
  {
    ZipBuilder zip(archive_);
    zip.file("画像/サブ/写真1.txt", "flagged", Z_DEFLATED, ZipBuilder::kUtf8Flag);
    zip.file("素材/背景.png", "unflagged", Z_DEFLATED, 0);
    zip.file("CAF\x90.PNG", "windows", Z_DEFLATED, 0);  // CP437, as Windows' compressor writes it
    zip.file("2024:05:01 picnic.png", "colons", Z_DEFLATED, 0);
    zip.file("C:/x.txt", "drive letter", Z_DEFLATED, 0);
  }
  ASSERT_TRUE(unpackArchive(archive_, target_).ok());
  EXPECT_EQ(content("画像/サブ/写真1.txt"), "flagged");
  EXPECT_EQ(content("素材/背景.png"), "unflagged");
  EXPECT_EQ(content("CAFÉ.PNG"), "windows");
  EXPECT_EQ(content("2024:05:01 picnic.png"), "colons");
  EXPECT_EQ(content("C:/x.txt"), "drive letter");
}

TEST_F(ZipUnpackerTest, UnicodePathFieldIsReadFromTheCentralDirectoryRecord) {
  // 年賀状 ✓.png and 写真 ✓.png in CP932, which has no "✓" (so "?" stands in
  // for it), each with a field naming it in UTF-8 in one of its headers.
  const std::string greeting = "\x94N\x89\xEA\x8F\xF3 ?.png";
  const std::string photo = "\x8E\xCA\x90^ ?.png";
  {
    ZipBuilder zip(archive_);
    zip.legacyFile(greeting, "central", "", ZipBuilder::unicodePathField(greeting, "年賀状 ✓.png"));
    zip.legacyFile(photo, "local", ZipBuilder::unicodePathField(photo, "写真 ✓.png"), "");
  }
  ASSERT_TRUE(unpackArchive(archive_, target_).ok());
  EXPECT_EQ(targetFiles(), (std::vector<std::string>{"写真 ?.png", "年賀状 ✓.png"}));
  EXPECT_EQ(content("年賀状 ✓.png"), "central");
}

TEST_F(ZipUnpackerTest, FolderEntriesAndFilesWithoutFolderEntriesBothCreateFolders) {
  {
    ZipBuilder zip(archive_);
    zip.folder("a/").folder("a/b/").folder("empty/").file("x/y/z.txt", "deep");
  }
  UnpackReport report = unpackArchive(archive_, target_);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report.filesWritten, 1u);
  EXPECT_EQ(targetFiles(), (std::vector<std::string>{"a", "a/b", "empty", "x", "x/y", "x/y/z.txt"}));
}

TEST_F(ZipUnpackerTest, CrcDamagedEntryLeavesNoHalfWrittenFileAndKeepsTheOldOne) {
  const std::string marker = "DAMAGED-ENTRY-CONTENT-0123456789";
  ASSERT_TRUE(writeFileAtomically(target_ + "/bad.txt", "old bad").ok());
  {
    ZipBuilder zip(archive_);
    zip.file("good.txt", "good", 0).file("bad.txt", marker, 0).file("after.txt", "after", 0);
  }
  std::string bytes = readWholeFile(archive_).value();
  size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] ^= 0x01;
  ASSERT_TRUE(writeFileAtomically(archive_, bytes).ok());

  UnpackReport report = unpackArchive(archive_, target_);
  EXPECT_EQ(report.outcome, UnpackOutcome::kDamaged);
  EXPECT_EQ(content("bad.txt"), "old bad");
  EXPECT_EQ(content("good.txt"), "good");
  EXPECT_EQ(content("after.txt"), "after");
  EXPECT_EQ(targetFiles(), (std::vector<std::string>{"after.txt", "bad.txt", "good.txt"}));
  EXPECT_TRUE(logged("is damaged"));
}

struct NotArchive {
  const char* label;
  std::optional<std::string> bytes;  // absent: no file at all
};

void PrintTo(const NotArchive& file, std::ostream* out) { *out << file.label; }

class NotAnArchiveTest : public ZipUnpackerTest, public ::testing::WithParamInterface<NotArchive> {};

TEST_P(NotAnArchiveTest, FileThatIsNoArchiveIsReportedAndWritesNothing) {
  if (GetParam().bytes) {
    ASSERT_TRUE(writeFileAtomically(archive_, *GetParam().bytes).ok());
  }
  UnpackReport report = unpackArchive(archive_, target_);
  EXPECT_EQ(report.outcome, UnpackOutcome::kNotAnArchive);
  EXPECT_EQ(targetFiles(), std::vector<std::string>{});
  EXPECT_TRUE(logged("is no zip archive"));
}

INSTANTIATE_TEST_SUITE_P(Files, NotAnArchiveTest,
                         ::testing::Values(NotArchive{"HtmlErrorPage",
                                                      "<html><body><h1>404 Not Found</h1></body></html>\n"},
                                           NotArchive{"EmptyFile", ""}, NotArchive{"MissingFile", std::nullopt},
                                           NotArchive{"TruncatedZipHead", std::string("PK\x03\x04\x14\x00", 6)}),
                         [](const ::testing::TestParamInfo<NotArchive>& info) { return info.param.label; });

TEST_F(ZipUnpackerTest, OverwritesFilesOfTheSameNameAndKeepsTheOthers) {
  ASSERT_TRUE(writeFileAtomically(target_ + "/a.txt", "old a").ok());
  ASSERT_TRUE(writeFileAtomically(target_ + "/keep.txt", "kept").ok());
  // Larger than the read buffer, so the entry arrives in several reads.
  std::string big(3 * kZipDecodeBufferBytes + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 7));
  {
    ZipBuilder zip(archive_);
    zip.file("a.txt", "new a").file("big.bin", big);
  }
  ASSERT_TRUE(unpackArchive(archive_, target_).ok());
  EXPECT_EQ(content("a.txt"), "new a");
  EXPECT_EQ(content("keep.txt"), "kept");
  EXPECT_EQ(content("big.bin"), big);
  EXPECT_EQ(targetFiles(), (std::vector<std::string>{"a.txt", "big.bin", "keep.txt"}));
}

TEST_F(ZipUnpackerTest, TemporaryFileLeftByAKilledUnpackingIsRemovedByTheNextOne) {
  // What an unpacking killed while streaming "pict/a.png" leaves behind, beside
  // files of the user's that only look alike.
  fs::create_directories(target_ + "/pict");
  ASSERT_TRUE(writeFileAtomically(target_ + "/pict/.tessavo-unzip-Ab3xYz", "half an entry").ok());
  ASSERT_TRUE(writeFileAtomically(target_ + "/pict/.tessavo-unzip-notes.txt", "mine").ok());
  fs::create_symlink(outer_ + "/elsewhere", target_ + "/.tessavo-unzip-Lnk123");
  {
    ZipBuilder zip(archive_);
    zip.file("pict/a.png", "whole").file("top.txt", "top");
  }
  UnpackReport report = unpackArchive(archive_, target_);
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(content("pict/a.png"), "whole");
  EXPECT_FALSE(fs::exists(target_ + "/pict/.tessavo-unzip-Ab3xYz"));
  EXPECT_EQ(content("pict/.tessavo-unzip-notes.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(target_ + "/.tessavo-unzip-Lnk123"));
  EXPECT_TRUE(logged("left by an earlier unpacking"));
}

}  // namespace
}  // namespace tessavo
