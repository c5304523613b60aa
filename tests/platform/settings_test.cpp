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

TEST(FoldersTest, DataFolderFollowsXdgDataHomeThenHome) {
  testing::TempHome home;
  EXPECT_EQ(productDataFolder(), home.root() + "/share/Vantrelo.Tessavo.V3/data");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(productDataFolder(), home.root() + "/.local/share/Vantrelo.Tessavo.V3/data");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(applicationSupportDirectory(), home.root() + "/.local/share");
}

}  // namespace
}  // namespace tessavo
