// Unpacking archives of many entries, which are written side by side: the
// file a name ends as, and the outcome reported, are those of the list order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/log_capture.h"
#include "tests/zip/zip_builder.h"
#include "zip/zip_unpacker.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ZipBuilder;

// More entries than are written together, so that a case spans batches.
constexpr int kManyFiles = 80;

class ZipUnpackBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessavo-unzip-batch-XXXXXX").string();
    outer_ = ::mkdtemp(pattern.data());
    target_ = outer_ + "/target";
    archive_ = outer_ + "/many.zip";
    fs::create_directories(target_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outer_, ec);
  }
  std::string content(const std::string& relative) const {
    return readWholeFile(target_ + "/" + relative).value_or("<missing>");
  }
  // Sets the compression method of `name`'s central directory record to `method`.
  void setListedMethod(const std::string& name, unsigned method) {
    std::string bytes = readWholeFile(archive_).value();
    const size_t at = bytes.rfind(name);
    ASSERT_NE(at, std::string::npos);
    const size_t record = at - 46;
    ASSERT_EQ(bytes.compare(record, 4, "PK\x01\x02"), 0);
    bytes[record + 10] = static_cast<char>(method & 0xFF);
    bytes[record + 11] = static_cast<char>(method >> 8);
    ASSERT_TRUE(writeFileAtomically(archive_, bytes).ok());
  }
  // Flips a bit of `marker`, the stored content of an entry, so its CRC fails.
  void damage(const std::string& marker) {
    std::string bytes = readWholeFile(archive_).value();
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] ^= 0x01;
    ASSERT_TRUE(writeFileAtomically(archive_, bytes).ok());
  }

  std::string outer_, target_, archive_;
};

TEST_F(ZipUnpackBatchTest, LastEntryOfAFileWinsUnderEitherOfItsFolderNames) {
  // "link" is the user's link to "real" inside the target: both name one folder.
  fs::create_directories(target_ + "/real");
  fs::create_directory_symlink("real", target_ + "/link");
  // The earlier entry of each name is the longer one: written side by side it would end last.
  const std::string longer(4 << 20, 'x');
  {
    ZipBuilder zip(archive_);
    zip.file("real/seen.txt", "r").file("link/seen.txt", "l");
    for (int i = 0; i < kManyFiles; ++i) {
      zip.file("f" + std::to_string(i) + ".txt", std::to_string(i));
      if (i == 10) zip.file("dup.txt", longer).file("real/x.txt", longer);
      if (i == 11) zip.file("dup.txt", "second").file("link/x.txt", "two");
      if (i == 60) zip.file("dup.txt", longer).file("dup.txt", "third");
    }
  }
  const UnpackReport report = unpackArchive(archive_, target_);
  EXPECT_EQ(report.outcome, UnpackOutcome::kUnpacked);
  // Compared as booleans: a wrong content is 4 MiB.
  EXPECT_TRUE(content("dup.txt") == "third");
  EXPECT_TRUE(content("real/x.txt") == "two");
  EXPECT_EQ(content("real/seen.txt"), "l");
  for (int i = 0; i < kManyFiles; ++i) EXPECT_EQ(content("f" + std::to_string(i) + ".txt"), std::to_string(i)) << i;
}

TEST_F(ZipUnpackBatchTest, OutcomeIsThatOfTheFirstFailingEntryInTheList) {
  const struct {
    const char* label;
    int damagedAt;
    int unsupportedAt;
    UnpackOutcome outcome;
  } cases[] = {{"DamagedFirst", 5, 30, UnpackOutcome::kDamaged},
               {"UnsupportedFirst", 30, 5, UnpackOutcome::kUnsupported},
               {"BothInOneBatch", 6, 7, UnpackOutcome::kDamaged}};
  for (const auto& c : cases) {
    const std::string marker = "DAMAGED-CONTENT-0123456789";
    {
      ZipBuilder zip(archive_);
      for (int i = 0; i < kManyFiles; ++i) {
        if (i == c.damagedAt) zip.file("bad.txt", marker, 0);
        if (i == c.unsupportedAt) zip.file("odd.bin", "odd", 0);
        zip.file("f" + std::to_string(i) + ".txt", std::to_string(i));
      }
    }
    damage(marker);
    setListedMethod("odd.bin", 98);
    LogCapture log;
    const UnpackReport report = unpackArchive(archive_, target_);
    EXPECT_EQ(report.outcome, c.outcome) << c.label << ": " << unpackOutcomeText(report.outcome);
    EXPECT_EQ(report.filesWritten, static_cast<size_t>(kManyFiles)) << c.label;
    EXPECT_EQ(content("bad.txt"), "<missing>") << c.label;
    EXPECT_EQ(content("f79.txt"), "79") << c.label;
    EXPECT_TRUE(log.contains("unzip: entry \"bad.txt\" is damaged")) << c.label;
    fs::remove_all(target_);
    fs::remove(archive_);
  }
}

}  // namespace
}  // namespace tessavo
