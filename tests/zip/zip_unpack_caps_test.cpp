// The caps of an unpacking against archives whose file entries are written
// side by side: a cap hit part of the way through a batch stops every entry,
// and what a failed unpacking leaves is the target as it was, a file that an
// entry had already replaced among it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/support/log_capture.h"
#include "tests/zip/free_space_fake.h"
#include "tests/zip/zip_builder.h"
#include "zip/file_entry_writer.h"
#include "zip/unpack_caps.h"
#include "zip/zip_unpacker.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::FullDiskAfterFirstLook;
using testing::LogCapture;
using testing::ZipBuilder;

// A batch and a half of entries, sized so that the free space is looked at
// again while the second batch is being written, its tenth entry under way.
constexpr std::size_t kEntries = FileEntryBatch::kMaxEntries * 3 / 2;
constexpr std::size_t kEntryBytes = UnpackCaps::kFreeSpaceCheckBytes / (FileEntryBatch::kMaxEntries + 10);
// The file the target held before that the archive's first entry replaces,
// and an entry of the same name again in the second batch.
constexpr const char* kReplaced = "new/earlier.txt";
constexpr std::string_view kReplacement = "from the archive";
constexpr std::size_t kReplacedAgainAt = FileEntryBatch::kMaxEntries + 1;
constexpr std::string_view kReplacementAgain = "again from the archive";
constexpr std::uint64_t kListedBytes = kEntries * kEntryBytes + kReplacement.size() + kReplacementAgain.size();
// The entry whose data is longer than its record says, in the second batch.
constexpr std::size_t kLiarAt = FileEntryBatch::kMaxEntries + 4;
constexpr const char* kLiarName = "new/sub/liar.bin";
constexpr std::size_t kLiarListedBytes = 1000;
constexpr std::size_t kLiarBytes = 8 << 20;

std::string entryName(std::size_t i) { return "new/sub/f" + std::to_string(i) + ".txt"; }

// kEntryBytes of text that deflate shrinks some, different for each entry.
std::string entryContent(std::size_t i) {
  std::string content;
  for (std::size_t line = 0; content.size() < kEntryBytes; ++line) {
    content += "entry " + std::to_string(i) + " line " + std::to_string(line * 2654435761u % 1000003) + "\n";
  }
  content.resize(kEntryBytes);
  return content;
}

// Relative path -> content of everything under `root` (folders have none).
using Tree = std::map<std::string, std::optional<std::string>>;
Tree treeOf(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    tree[name] = entry.is_directory() ? std::nullopt : readWholeFile(entry.path().string());
  }
  return tree;
}

// Threads of this process that are the unpacker's workers.
int unzipThreads() {
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "tessavo-unzip") ++count;
  }
  return count;
}

// Regular files in `folder` that are finished entries and temporary files.
struct FolderCount {
  int placed = 0;
  int temporary = 0;
};
FolderCount countFiles(const fs::path& folder) {
  FolderCount count;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".tessavo-unzip-", 0) == 0) {
      ++count.temporary;
    } else {
      ++count.placed;
    }
  }
  return count;
}

// How the cap is reached in a case.
enum class Trip {
  kListedTotal,        // the records together list more than unpack_max_bytes
  kDiskFillsMidBatch,  // the free space falls under the floor while the second batch is written
  kLongerThanListed,   // one entry of the second batch inflates to more than its record says
};

struct CapCase {
  const char* label;
  Trip trip;
  UnpackOutcome outcome;
  std::string line;  // logged exactly once
  bool entriesKept;  // the sound entries stay in place
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.label; }

class ZipUnpackCapsTest : public ::testing::TestWithParam<CapCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessavo-unzip-caps-XXXXXX").string();
    outer_ = ::mkdtemp(pattern.data());
    target_ = fs::canonical(outer_).string() + "/target";
    archive_ = outer_ + "/many.zip";
    // What the target held before: none of it is the archive's.
    fs::create_directories(target_ + "/new");
    fs::create_directories(target_ + "/old");
    ASSERT_TRUE(writeFileAtomically(target_ + "/keep.txt", "earlier").ok());
    ASSERT_TRUE(writeFileAtomically(target_ + "/" + kReplaced, "earlier").ok());
    ASSERT_TRUE(writeFileAtomically(target_ + "/old/x.txt", "old").ok());
    before_ = treeOf(target_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outer_, ec);
  }

  void makeArchive(bool withLiar) {
    {
      ZipBuilder zip(archive_);
      zip.file(kReplaced, std::string(kReplacement));
      for (std::size_t i = 0; i < kEntries; ++i) {
        if (withLiar && i == kLiarAt) zip.file(kLiarName, std::string(kLiarBytes, 'L'));
        if (i == kReplacedAgainAt) zip.file(kReplaced, std::string(kReplacementAgain));
        zip.file(entryName(i), entryContent(i));
      }
    }
    if (withLiar) listUncompressedSize(kLiarName, kLiarListedBytes);
  }
  // Sets the uncompressed size in `name`'s central directory record to `size`.
  void listUncompressedSize(const std::string& name, std::uint32_t size) {
    std::string bytes = readWholeFile(archive_).value();
    const size_t record = bytes.rfind(name) - 46;
    ASSERT_EQ(bytes.compare(record, 4, "PK\x01\x02"), 0);
    for (int i = 0; i < 4; ++i) bytes[record + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    ASSERT_TRUE(writeFileAtomically(archive_, bytes).ok());
  }

  std::string outer_, target_, archive_;
  Tree before_;
};

TEST_P(ZipUnpackCapsTest, CapReachedWhileEntriesAreWrittenSideBySide) {
  const CapCase& c = GetParam();
  makeArchive(c.trip == Trip::kLongerThanListed);
  UnpackLimits limits;
  limits.minFreeBytes = 1 << 20;
  if (c.trip == Trip::kListedTotal) limits.maxTotalBytes = kListedBytes - 1;
  if (c.trip == Trip::kLongerThanListed) limits.maxTotalBytes = kListedBytes + kLiarListedBytes;
  // What the unpacking had done when the disk looked full.
  int workersThen = 0;
  FolderCount filesThen;
  std::optional<std::string> replacedThen;
  std::optional<FullDiskAfterFirstLook> disk;
  if (c.trip == Trip::kDiskFillsMidBatch) {
    disk.emplace(target_, [&] {
      workersThen = unzipThreads();
      filesThen = countFiles(target_ + "/new/sub");
      replacedThen = readWholeFile(target_ + "/" + kReplaced);
    });
  }

  LogCapture log;
  const UnpackReport report = unpackArchive(archive_, target_, limits);

  EXPECT_EQ(report.outcome, c.outcome) << unpackOutcomeText(report.outcome);
  EXPECT_EQ(log.linesWith(c.line).size(), 1u) << c.line;
  EXPECT_EQ(log.linesWith("is over a limit").size(), c.outcome == UnpackOutcome::kOverLimit ? 1u : 0u);
  EXPECT_EQ(unzipThreads(), 0) << "a worker outlived the unpacking";

  const Tree after = treeOf(target_);
  for (const auto& [name, content] : before_) {
    const auto expected = c.entriesKept && name == kReplaced ? std::string(kReplacementAgain) : content;
    EXPECT_EQ(after.count(name) != 0 ? after.at(name) : "<gone>", expected) << name;
  }
  for (const auto& [name, content] : after) {
    EXPECT_NE(fs::path(name).filename().string().rfind(".tessavo-unzip-", 0), 0u) << "left behind: " << name;
  }
  if (!c.entriesKept) {
    EXPECT_EQ(report.filesWritten, 0u);
    EXPECT_EQ(after, before_) << "something of the archive is kept";
  } else {
    EXPECT_EQ(report.filesWritten, kEntries + 2);
    EXPECT_EQ(after.count(kLiarName), 0u);
    for (std::size_t i = 0; i < kEntries; ++i) {
      // Compared as booleans: a wrong content is hundreds of kilobytes.
      EXPECT_TRUE(after.count(entryName(i)) && after.at(entryName(i)) == entryContent(i)) << entryName(i);
    }
  }
  if (c.trip == Trip::kDiskFillsMidBatch) {
    EXPECT_EQ(disk->looks(), 2) << "the free space was not looked at again while writing";
    EXPECT_GT(workersThen, 0) << "the cap was not reached while the workers were writing";
    EXPECT_GE(filesThen.placed, static_cast<int>(FileEntryBatch::kMaxEntries)) << "the first batch was not in place";
    EXPECT_LT(filesThen.placed, static_cast<int>(kEntries)) << "the second batch was done";
    EXPECT_GE(filesThen.temporary, 1) << "no entry was being written";
    EXPECT_NE(replacedThen, "earlier") << "the earlier file was not replaced before the cap was hit";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caps, ZipUnpackCapsTest,
    ::testing::Values(
        CapCase{"ListedTotalOverTheCapWritesNothing", Trip::kListedTotal, UnpackOutcome::kOverLimit,
                "it unpacks to more than " + std::to_string(kListedBytes - 1) + " bytes (unpack_max_bytes)", false},
        CapCase{"DiskFillingMidBatchRemovesEveryBatch", Trip::kDiskFillsMidBatch, UnpackOutcome::kOverLimit,
                "it would leave less than 1 MiB free on the disk; nothing of it is kept", false},
        CapCase{"EntryLongerThanListedMidBatchIsStoppedAtItsListedSize", Trip::kLongerThanListed,
                UnpackOutcome::kDamaged, "unzip: entry \"new/sub/liar.bin\" is damaged (longer than listed)", true}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.label; });

}  // namespace
}  // namespace tessavo
