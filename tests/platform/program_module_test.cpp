// Loading the shared modules that sit next to the programs of the build.
#include "platform/program_module.h"

#include <gtest/gtest.h>

#include <string>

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
