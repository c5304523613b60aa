#include "platform/settings.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "tests/platform/temp_home.h"

namespace tessavo {
namespace {

TEST(SettingsTest, EnvironmentOverridesFileAndFileKeepsOtherKeys) {
  testing::TempHome home;
  ::unsetenv("TESSAVO_CATALOGUE_URL");
  Settings& settings = Settings::shared();
  EXPECT_FALSE(settings.get(kSettingCatalogueUrl).has_value());
  ASSERT_TRUE(settings.set(kSettingCatalogueUrl, "http://file.example"));
  ASSERT_TRUE(settings.set(kSettingChangeDbDate, "2024-03-05 14:03:09"));
  EXPECT_EQ(settings.get(kSettingCatalogueUrl), "http://file.example");
  ::setenv("TESSAVO_CATALOGUE_URL", "http://env.example", 1);
  EXPECT_EQ(settings.get(kSettingCatalogueUrl), "http://env.example");
  ::unsetenv("TESSAVO_CATALOGUE_URL");
  EXPECT_EQ(settings.get(kSettingChangeDbDate), "2024-03-05 14:03:09");
  EXPECT_EQ(*Settings::filePath(), home.root() + "/config/Vantrelo.Tessavo.V3/settings.ini");
}

TEST(SettingsTest, EnvironmentNamesFollowTheLaunchContract) {
  EXPECT_EQ(Settings::environmentName(kSettingCatalogueUrl), "TESSAVO_CATALOGUE_URL");
  EXPECT_EQ(Settings::environmentName(kSettingPrintPanel), "TESSAVO_PRINT_PANEL");
  EXPECT_EQ(Settings::environmentName(kSettingSavePanel), "TESSAVO_SAVE_PANEL");
  EXPECT_EQ(Settings::environmentName(kSettingPrinter), "TESSAVO_PRINTER");
  EXPECT_EQ(Settings::environmentName(kSettingChangeDbDate), "");
}

TEST(SettingsTest, ValueWithLineBreakIsRefusedAndFileUnchanged) {
  testing::TempHome home;
  ASSERT_TRUE(Settings::shared().set("printer", "TestQ"));
  EXPECT_FALSE(Settings::shared().set("printer", "a\nprint_panel=confirm"));
  EXPECT_EQ(readWholeFile(*Settings::filePath()), "printer=TestQ\n");
}

TEST(SettingsTest, CountsAreWholeNumbersAboveZeroElseTheDefault) {
  testing::TempHome home;
  struct Case {
    const char* text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"1", 1},
      {"5000", 5000},
      {"18446744073709551615", 7},  // 20 digits: no such count
      {"9999999999999999999", 9999999999999999999ULL},
      {"0", 7},
      {"", 7},
      {"-5", 7},
      {"12 MiB", 7},
      {" 12", 7},
      {"0x10", 7},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Settings::shared().set(kSettingUnpackMaxEntries, c.text));
    EXPECT_EQ(Settings::shared().getCount(kSettingUnpackMaxEntries, 7), c.expected) << c.text;
  }
  EXPECT_EQ(Settings::shared().getCount("no_such_key", 42), 42u);
}

TEST(FoldersTest, DataFolderFollowsXdgDataHomeThenHome) {
  testing::TempHome home;
  EXPECT_EQ(productDataFolder(), home.root() + "/share/Vantrelo.Tessavo.V3/data");
  ::unsetenv("XDG_DATA_HOME");
  {
    const Folders atStart = Folders::fromEnvironment();  // as the service reads them at start-up
    SharedInstance<const Folders> inForce(atStart);
    EXPECT_EQ(productDataFolder(), home.root() + "/.local/share/Vantrelo.Tessavo.V3/data");
  }
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const Folders atStart = Folders::fromEnvironment();
  SharedInstance<const Folders> inForce(atStart);
  EXPECT_EQ(applicationSupportDirectory(), home.root() + "/.local/share");
}

}  // namespace
}  // namespace tessavo
