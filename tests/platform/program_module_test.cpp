// Loading the shared modules: where they are looked for, and those the build
// places next to the programs.
#include "platform/program_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cups_printer_module.h"

namespace tessavo {
namespace {

struct ModuleCase {
  const char* file;
  const char* entry;
  bool found;
  const char* errorPart;  // part of the error when not found
};

class ProgramModuleLookup : public testing::TestWithParam<ModuleCase> {};

TEST_P(ProgramModuleLookup, FindsTheEntryOrSaysWhyNot) {
  const ModuleCase& c = GetParam();
  // Twice: the second lookup answers from the kept outcome.
  for (int round = 0; round < 2; ++round) {
    std::string error;
    void* entry = programModuleEntry(c.file, c.entry, error);
    if (c.found) {
      EXPECT_NE(entry, nullptr) << error;
    } else {
      EXPECT_EQ(entry, nullptr);
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ProgramModuleLookup,
    testing::Values(ModuleCase{kCupsPrinterModuleFile, kCupsPrinterModuleEntry, true, ""},
                    ModuleCase{kCupsPrinterModuleFile, "tessavo_no_such_entry", false, kCupsPrinterModuleFile},
                    ModuleCase{"libtessavo_not_built.so", "entry", false, "is not next to the program"}));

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
  std::string error;
  auto entry = reinterpret_cast<CupsPrinterModuleEntry>(
      programModuleEntry(kCupsPrinterModuleFile, kCupsPrinterModuleEntry, error));
  ASSERT_NE(entry, nullptr) << error;
  ASSERT_NE(entry(), nullptr);
  EXPECT_EQ(entry()->version, kCupsPrinterModuleVersion);
}

}  // namespace
}  // namespace tessavo
