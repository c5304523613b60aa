// Archives made by the real tools (Info-ZIP zip, 7-Zip, bsdtar, Python's
// zipfile, the zstd and xz tools) and by tests/fixtures/make_zip.py, unpacked by the service and compared with
// what bsdtar extracts from the same archive; and the archives and entries it
// refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"
#include "zip/zip_unpacker.h"

#ifndef TESSAVO_FIXTURE_DIR
#error "TESSAVO_FIXTURE_DIR must name tests/fixtures"
#endif

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// Relative path -> content; folders have none.
using Tree = std::map<std::string, std::optional<std::string>>;

Tree treeOf(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_directory()) {
      tree[name] = std::nullopt;
    } else {
      tree[name] = readWholeFile(entry.path().string()).value_or("<unreadable>");
    }
  }
  return tree;
}

// The tree without the macOS metadata that the service leaves out.
Tree withoutMacMetadata(Tree tree) {
  std::erase_if(tree, [](const auto& item) { return isMacMetadataName(item.first); });
  return tree;
}

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

// The passphrase of the encrypted archives ($PASSPHRASE in a command). bsdtar
// is given it: asked for one instead, it reads the terminal or standard input,
// and a wrong one passes the one-byte check of zip's traditional encryption for
// about one entry in 256, so that bsdtar stops at that entry's garbage and
// leaves out the entries after it.
constexpr const char* kPassphrase = "secret";

// A scratch area: src/ (the files to pack), the archive, and one folder per extraction.
class ArchiveToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessavo-ziptools-XXXXXX").string();
    outer_ = ::mkdtemp(pattern.data());
    src_ = outer_ + "/src";
    archive_ = outer_ + "/archive.zip";
    testing::writeFile(src_, "a.txt", "hello\n");
    testing::writeFile(src_, "empty.txt", "");
    testing::writeFile(src_, "2024:05:01 picnic.png", "picnic");
    testing::writeFile(src_, "日本語/写真.png", "jp");
    std::string photo(300000, '\0');
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>((i * 2654435761u) >> 13);
    testing::writeFile(src_, "pict/photo.bin", photo);
    std::string numbers;
    for (int i = 0; i < 20000; ++i) numbers += std::to_string(i) + "\n";
    testing::writeFile(src_, "pict/sub/numbers.txt", numbers);
    fs::create_directories(src_ + "/emptydir");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outer_, ec);
  }

  // Runs `command` in src/ with ARCHIVE set to the archive's path.
  bool make(const std::string& command) {
    const std::string line = "cd " + shellQuoted(src_) + " && ARCHIVE=" + shellQuoted(archive_) +
                             " FIXTURES=" + shellQuoted(TESSAVO_FIXTURE_DIR) + " PASSPHRASE=" + kPassphrase +
                             " sh -c " + shellQuoted(command) + " </dev/null >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }
  // What bsdtar extracts; `whole`: it must read every entry.
  Tree bsdtarTree(bool whole = true) {
    const std::string folder = outer_ + "/bsdtar";
    fs::create_directories(folder);
    const std::string line =
        "LC_ALL=C.UTF-8 bsdtar --passphrase " + std::string(kPassphrase) + " -xf " + shellQuoted(archive_) + " -C " +
        shellQuoted(folder) + " </dev/null 2>/dev/null";
    const int status = std::system(line.c_str());
    if (whole) {
      EXPECT_EQ(status, 0) << line;
    }
    return treeOf(folder);
  }
  UnpackReport unpack() { return unpackArchive(archive_, outer_ + "/ours", UnpackLimits{}); }
  Tree ourTree() { return treeOf(outer_ + "/ours"); }
  // Temporary files anywhere, and anything beside src/, ours/, bsdtar/ and the archive.
  std::vector<std::string> leftBehind() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(outer_)) {
      const std::string name = entry.path().lexically_relative(outer_).string();
      const std::string top = name.substr(0, name.find('/'));
      if (entry.path().filename().string().starts_with(".tessavo-") ||
          (top != "archive.zip" && top != "src" && top != "ours" && top != "bsdtar")) {
        found.push_back(name);
      }
    }
    return found;
  }

  std::string outer_, src_, archive_;
};

struct Tool {
  const char* label;
  const char* command;
};

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.label; }

class MadeByToolTest : public ArchiveToolsTest, public ::testing::WithParamInterface<Tool> {};

TEST_P(MadeByToolTest, UnpacksAsBsdtarExtractsIt) {
  ASSERT_TRUE(make(GetParam().command)) << GetParam().command;
  LogCapture log;
  const UnpackReport report = unpack();
  EXPECT_TRUE(report.ok()) << unpackOutcomeText(report.outcome);
  const Tree expected = withoutMacMetadata(bsdtarTree());
  EXPECT_EQ(ourTree(), expected);
  ASSERT_TRUE(expected.count("2024:05:01 picnic.png"));
  ASSERT_TRUE(expected.count("日本語/写真.png"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MadeByToolTest,
    ::testing::Values(Tool{"InfoZipDeflate", "zip -q -r \"$ARCHIVE\" ."},
                      Tool{"InfoZipStored", "zip -q -r -0 \"$ARCHIVE\" ."},
                      Tool{"InfoZipBzip2", "zip -q -r -Z bzip2 \"$ARCHIVE\" ."},
                      Tool{"InfoZipToAPipeWithDataDescriptors", "find . | zip -q - -@ > \"$ARCHIVE\""},
                      Tool{"InfoZipForcedZip64", "zip -q -r -fz \"$ARCHIVE\" ."},
                      Tool{"InfoZipForcedZip64Stored", "zip -q -r -0 -fz \"$ARCHIVE\" ."},
                      Tool{"InfoZipForcedZip64ToAPipe", "find . | zip -q -fz - -@ > \"$ARCHIVE\""},
                      Tool{"SevenZipDeflate", "7z a -tzip \"$ARCHIVE\" ."},
                      Tool{"SevenZipStored", "7z a -tzip -mm=Copy \"$ARCHIVE\" ."},
                      Tool{"SevenZipBzip2", "7z a -tzip -mm=BZip2 \"$ARCHIVE\" ."},
                      Tool{"SevenZipLzma", "7z a -tzip -mm=LZMA \"$ARCHIVE\" ."},
                      Tool{"SevenZipCp437Names", "7z a -tzip -mcp=437 \"$ARCHIVE\" ."},
                      Tool{"BsdtarDeflate", "bsdtar --format zip -cf \"$ARCHIVE\" ."},
                      Tool{"BsdtarStored", "bsdtar --format zip --options zip:compression=store -cf \"$ARCHIVE\" ."},
                      Tool{"PythonStoredWithZip64", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" stored"},
                      Tool{"PythonDeflateWithZip64", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" deflated"},
                      Tool{"PythonBzip2", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" bzip2"},
                      Tool{"PythonLzma", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" lzma"},
                      Tool{"ZstdTool", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" zstd"},
                      Tool{"XzTool", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" xz"},
                      Tool{"MadeOnAMac", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" mac"},
                      Tool{"Cp932NamesWithUnicodePaths",
                           "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" unicode-path"},
                      Tool{"Zip64MarkerInEveryField",
                           "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" zip64-every-field"}),
    [](const ::testing::TestParamInfo<Tool>& info) { return info.param.label; });

TEST_F(ArchiveToolsTest, MacMetadataIsLeftOutWithOneLogLine) {
  ASSERT_TRUE(make("python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" mac"));
  LogCapture log;
  const UnpackReport report = unpack();
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.macMetadataLeftOut, 7u);  // 6 "._" files in __MACOSX/ and ._.DS_Store beside them
  EXPECT_FALSE(fs::exists(outer_ + "/ours/__MACOSX"));
  EXPECT_FALSE(fs::exists(outer_ + "/ours/._.DS_Store"));
  EXPECT_TRUE(log.contains("unzip: left out 7 macOS metadata entries (__MACOSX/, ._ files) of \"" + archive_ + "\""));
}

// bsdtar gives up on the whole archive at the field cut short, so the names are the expected ones.
TEST_F(ArchiveToolsTest, UnicodePathFieldsNotNamingTheirEntryAreIgnoredAndUnsafeOnesRefused) {
  ASSERT_TRUE(make("python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" unicode-path-odd"));
  LogCapture log;
  const UnpackReport report = unpack();
  EXPECT_TRUE(report.ok()) << unpackOutcomeText(report.outcome);
  EXPECT_EQ(report.entriesSkipped, 2u);
  // The header names: CP437 for the stale field, CP932 for the one cut short and the one not UTF-8.
  EXPECT_EQ(ourTree(), (Tree{{"CAFÉ.PNG", "renamed"}, {"壊れ.png", "cut short"}, {"名前.png", "not utf-8"}}));
  EXPECT_TRUE(log.contains("unzip: skipped entry \"../parent.txt\" (its name leads outside the folder)"));
  EXPECT_TRUE(log.contains("/absolute.txt\" (its name leads outside the folder)"));
  EXPECT_EQ(leftBehind(), std::vector<std::string>{});
}

// Names of Japanese material as the tools write them: UTF-8 with or without
// the flag, CP932 with or without a Unicode Path field; and a CP437 name.
class EntryNamesTest : public ArchiveToolsTest, public ::testing::WithParamInterface<Tool> {};

TEST_P(EntryNamesTest, EveryToolsNamesArriveAsTheyWereWritten) {
  const fs::path names = outer_ + "/names";
  for (const char* name : {"桜.png", "表 紙.png", "ｶﾀｶﾅ.png", "年賀状/写真 1.png", "R&B =#%+.png"}) {
    testing::writeFile(names.string(), name, name);
  }
  src_ = names.string();
  ASSERT_TRUE(make(GetParam().command)) << GetParam().command;
  const UnpackReport report = unpack();
  EXPECT_TRUE(report.ok()) << unpackOutcomeText(report.outcome);
  EXPECT_EQ(report.entriesSkipped, 0u);
  EXPECT_EQ(ourTree(), (Tree{{"桜.png", "桜.png"},
                             {"表 紙.png", "表 紙.png"},
                             {"ｶﾀｶﾅ.png", "ｶﾀｶﾅ.png"},
                             {"年賀状", std::nullopt},
                             {"年賀状/写真 1.png", "年賀状/写真 1.png"},
                             {"R&B =#%+.png", "R&B =#%+.png"}}));
}

// "rename-cp932" gives the files their names' CP932 bytes, so that the tool
// stores those bytes as a Japanese Windows computer's file system gives them.
INSTANTIATE_TEST_SUITE_P(
    Tools, EntryNamesTest,
    ::testing::Values(
        Tool{"JapaneseWindowsCp932", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" cp932"},
        Tool{"JapaneseWindowsCp932WithUnicodePaths", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" unicode-path"},
        Tool{"SevenZipUtf8", "7z a -tzip \"$ARCHIVE\" ."},
        Tool{"SevenZipCp932", "python3 \"$FIXTURES/make_zip.py\" - rename-cp932 && 7z a -tzip -mcp=932 \"$ARCHIVE\" ."},
        Tool{"InfoZipUtf8WithoutFlag", "zip -q -r \"$ARCHIVE\" ."},
        Tool{"InfoZipCp932", "python3 \"$FIXTURES/make_zip.py\" - rename-cp932 && zip -q -r \"$ARCHIVE\" ."},
        Tool{"PythonUtf8Flag", "python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" deflated"}),
    [](const ::testing::TestParamInfo<Tool>& info) { return info.param.label; });

TEST_F(ArchiveToolsTest, NameInNeitherUtf8NorCp932IsReadAsCp437) {
  src_ = outer_ + "/western";
  testing::writeFile(src_, "café.txt", "x");  // "caf\x82.txt": 0x82 is a CP932 lead byte without its trail byte
  ASSERT_TRUE(make("python3 \"$FIXTURES/make_zip.py\" \"$ARCHIVE\" cp437"));
  const UnpackReport report = unpack();
  EXPECT_TRUE(report.ok()) << unpackOutcomeText(report.outcome);
  EXPECT_EQ(ourTree(), (Tree{{"café.txt", "x"}}));
}

struct Refusal {
  const char* label;
  const char* command;
  UnpackOutcome outcome;
  const char* refused;  // an entry that must not be written
  const char* logged;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

class RefusedArchiveTest : public ArchiveToolsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedArchiveTest, RefusedEntriesWriteNothingAndTheOthersArrive) {
  ASSERT_TRUE(make(GetParam().command)) << GetParam().command;
  const Tree all = bsdtarTree(false);
  LogCapture log;
  const UnpackReport report = unpack();
  EXPECT_EQ(report.outcome, GetParam().outcome) << unpackOutcomeText(report.outcome);
  const Tree ours = ourTree();
  EXPECT_EQ(ours.count(GetParam().refused), 0u);
  // What was written is what bsdtar finds in the archive.
  for (const auto& [name, content] : ours) EXPECT_EQ(all.count(name) ? all.at(name) : "<absent>", content) << name;
  EXPECT_TRUE(log.contains(GetParam().logged)) << GetParam().logged;
  EXPECT_EQ(leftBehind(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RefusedArchiveTest,
    ::testing::Values(
        Refusal{"SevenZipDeflate64", "7z a -tzip -mm=Deflate64 \"$ARCHIVE\" .", UnpackOutcome::kUnsupported,
                "pict/photo.bin",
                "unzip: entry \"pict/photo.bin\" uses compression method Deflate64 (9), which cannot be unpacked; "
                "nothing written"},
        Refusal{"SevenZipPpmd", "7z a -tzip -mm=PPMd \"$ARCHIVE\" .", UnpackOutcome::kUnsupported, "pict/photo.bin",
                "unzip: entry \"pict/photo.bin\" uses compression method PPMd (98), which cannot be unpacked; "
                "nothing written"},
        Refusal{"SevenZipEncrypted", "7z a -tzip -p\"$PASSPHRASE\" \"$ARCHIVE\" .", UnpackOutcome::kDamaged, "a.txt",
                "unzip: entry \"a.txt\" is encrypted and cannot be unpacked"},
        Refusal{"InfoZipEncrypted", "zip -q -r -P \"$PASSPHRASE\" \"$ARCHIVE\" .", UnpackOutcome::kDamaged, "a.txt",
                "unzip: entry \"a.txt\" is encrypted and cannot be unpacked"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.label; });

struct Cap {
  const char* label;
  UnpackLimits limits;
  const char* logged;
};

void PrintTo(const Cap& cap, std::ostream* out) { *out << cap.label; }

UnpackLimits limitsWith(std::uint64_t UnpackLimits::*field, std::uint64_t value) {
  UnpackLimits limits;
  limits.*field = value;
  return limits;
}

class OverCapTest : public ArchiveToolsTest, public ::testing::WithParamInterface<Cap> {};

TEST_P(OverCapTest, ArchiveOverACapWritesNothing) {
  testing::writeFile(src_, "zeros.bin", std::string(3 << 20, '\0'));
  ASSERT_TRUE(make("zip -q -r \"$ARCHIVE\" ."));
  // An earlier file of the same name is kept: nothing is written at all.
  testing::writeFile(outer_ + "/ours", "a.txt", "earlier");
  LogCapture log;
  const UnpackReport report = unpackArchive(archive_, outer_ + "/ours", GetParam().limits);
  EXPECT_EQ(report.outcome, UnpackOutcome::kOverLimit);
  EXPECT_EQ(report.filesWritten, 0u);
  EXPECT_EQ(ourTree(), (Tree{{"a.txt", "earlier"}}));
  EXPECT_TRUE(log.contains("unzip: \"" + archive_ + "\" is over a limit: " + GetParam().logged));
  EXPECT_TRUE(log.contains("; nothing of it is kept"));
  EXPECT_EQ(leftBehind(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Caps, OverCapTest,
                         ::testing::Values(Cap{"EntryCount", limitsWith(&UnpackLimits::maxEntries, 9),
                                               "it holds more than 9 entries (unpack_max_entries)"},
                                           Cap{"TotalBytes", limitsWith(&UnpackLimits::maxTotalBytes, 3 << 20),
                                               "it unpacks to more than 3145728 bytes (unpack_max_bytes)"},
                                           Cap{"CompressionRatio", limitsWith(&UnpackLimits::ratioFromBytes, 1 << 20),
                                               "entry \"zeros.bin\" unpacks to 3145728 bytes from 3"},
                                           Cap{"FreeSpaceFloor",
                                               limitsWith(&UnpackLimits::minFreeBytes, UINT64_MAX / 4),
                                               "it would leave less than 4398046511103 MiB free on the disk"}),
                         [](const ::testing::TestParamInfo<Cap>& info) { return info.param.label; });

// At each cap exactly the archive unpacks; one byte over unpack_max_bytes it writes nothing.
TEST_F(ArchiveToolsTest, ArchiveAtEveryCapUnpacksAndOneByteOverTheTotalDoesNot) {
  testing::writeFile(src_, "zeros.bin", std::string(3 << 20, '\0'));
  ASSERT_TRUE(make("zip -q -r \"$ARCHIVE\" ."));
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src_)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  const struct {
    std::uint64_t maxTotalBytes;
    UnpackOutcome outcome;
    std::size_t filesWritten;
  } cases[] = {{total, UnpackOutcome::kUnpacked, 7}, {total - 1, UnpackOutcome::kOverLimit, 0}};
  for (const auto& c : cases) {
    UnpackLimits limits;
    limits.maxEntries = 11;  // 8 files and 3 folders
    limits.maxTotalBytes = c.maxTotalBytes;
    limits.ratioFromBytes = 3 << 20;
    const std::string target = outer_ + "/ours/" + std::to_string(c.maxTotalBytes);
    const UnpackReport report = unpackArchive(archive_, target, limits);
    EXPECT_EQ(report.outcome, c.outcome) << c.maxTotalBytes << ": " << unpackOutcomeText(report.outcome);
    EXPECT_EQ(report.filesWritten, c.filesWritten) << c.maxTotalBytes;
    EXPECT_EQ(treeOf(target).count("zeros.bin"), c.filesWritten > 0 ? 1u : 0u) << c.maxTotalBytes;
  }
}

}  // namespace
}  // namespace tessavo
