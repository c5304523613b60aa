// Loading the shared modules: where they are looked for, and those the build
// places next to the programs.
#include "platform/program_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cups_printer_module.h"
#include "platform/files.h"

namespace tessavo {
namespace {

struct ModuleCase {
  const char* file;
  const char* entry;
  Status::Code code;      // kOk when the entry is found
  const char* errorPart;  // part of the message when not found
};

class ProgramModuleLookup : public testing::TestWithParam<ModuleCase> {};

TEST_P(ProgramModuleLookup, FindsTheEntryOrSaysWhyNot) {
  const ModuleCase& c = GetParam();
  // Twice: the second lookup answers from the kept outcome.
  for (int round = 0; round < 2; ++round) {
    const Result<void*> entry = programModuleEntry(c.file, c.entry);
    EXPECT_EQ(entry.status().code(), c.code) << entry.status().message();
    if (entry.ok()) {
      EXPECT_NE(*entry, nullptr);
    } else {
      EXPECT_NE(entry.status().message().find(c.errorPart), std::string::npos) << entry.status().message();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ProgramModuleLookup,
                         testing::Values(ModuleCase{kCupsPrinterModuleFile, kCupsPrinterModuleEntry, Status::Code::kOk,
                                                    ""},
                                         ModuleCase{kCupsPrinterModuleFile, "tessavo_no_such_entry",
                                                    Status::Code::kNotFound, kCupsPrinterModuleFile},
                                         ModuleCase{"libtessavo_not_built.so", "entry", Status::Code::kNotFound,
                                                    "is not next to the program"}));

struct FolderCase {
  const char* programFolder;
  std::vector<std::string> searched;
};

class ProgramModuleFolders : public testing::TestWithParam<FolderCase> {};

// The installed program looks in its install folder (never in a build folder
// named at build time); programs of the build tree find the build folder.
TEST_P(ProgramModuleFolders, FollowFromWhereTheProgramLies) {
  const FolderCase& c = GetParam();
  std::vector<std::string> searched;
  for (const auto& folder : programModuleFolders(c.programFolder, "../lib/tessavo-service", "/src/build")) {
    searched.push_back(folder.string());
  }
  EXPECT_EQ(searched, c.searched);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramModuleFolders,
    testing::Values(FolderCase{"/usr/bin", {"/usr/lib/tessavo-service", "/usr/bin"}},
                    FolderCase{"/opt/tessavo/bin", {"/opt/tessavo/lib/tessavo-service", "/opt/tessavo/bin"}},
                    FolderCase{"/src/build", {"/src/lib/tessavo-service", "/src/build"}},
                    FolderCase{"/src/build/tests/platform",
                               {"/src/build/tests/lib/tessavo-service", "/src/build/tests/platform", "/src/build"}},
                    FolderCase{"/src/build-other", {"/src/lib/tessavo-service", "/src/build-other"}}));

TEST(ProgramModule, LoadedCupsModuleAnswersWithItsVersion) {
  const Result<void*> found = programModuleEntry(kCupsPrinterModuleFile, kCupsPrinterModuleEntry);
  ASSERT_TRUE(found.ok()) << found.status().message();
  auto entry = reinterpret_cast<CupsPrinterModuleEntry>(*found);
  ASSERT_NE(entry(), nullptr);
  EXPECT_EQ(entry()->version, kCupsPrinterModuleVersion);
}

// A file of a module's name next to the program that is no shared object is
// there but cannot be loaded: the loader's reason comes back.
TEST(ProgramModule, ModuleThatIsNoSharedObjectIsAnIoErrorWithTheLoadersReason) {
  constexpr const char* kFile = "libtessavo_garbled_test_module.so";
  const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / kFile;
  ASSERT_TRUE(writeFileAtomically(path.string(), "no shared object").ok());
  const Result<void*> entry = programModuleEntry(kFile, "entry");
  std::filesystem::remove(path);
  EXPECT_EQ(entry.status().code(), Status::Code::kIoError) << entry.status().message();
  EXPECT_NE(entry.status().message().find(path.string()), std::string::npos) << entry.status().message();
}

}  // namespace
}  // namespace tessavo
