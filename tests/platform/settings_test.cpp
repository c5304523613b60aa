#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "tests/platform/temp_home.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

TEST(SettingsTest, EnvironmentOverridesFileAndFileKeepsOtherKeys) {
  testing::TempHome home;
  Settings& settings = home.settings();
  EXPECT_FALSE(settings.get("catalogue_url").has_value());
  ASSERT_TRUE(settings.set("catalogue_url", "http://file.example").ok());
  ASSERT_TRUE(settings.set(kSettingChangeDbDate, "2024-03-05 14:03:09").ok());
  EXPECT_EQ(settings.get("catalogue_url"), "http://file.example");
  // A store on the same file with the variable set in its environment.
  const Settings overridden(home.folders(), Environment({{"TESSAVO_CATALOGUE_URL", "http://env.example"},
                                                         {"TESSAVO_PRINTER", "env-printer"}}));
  EXPECT_EQ(overridden.get("catalogue_url"), "http://env.example");
  EXPECT_EQ(overridden.get("printer"), "env-printer");
  EXPECT_EQ(overridden.get(kSettingChangeDbDate), "2024-03-05 14:03:09");
  EXPECT_EQ(settings.get("catalogue_url"), "http://file.example");  // the file itself is unchanged
  EXPECT_EQ(*settings.filePath(), home.root() + "/config/Vantrelo.Tessavo.V3/settings.ini");
}

TEST(SettingsTest, EnvironmentNamesFollowTheLaunchContract) {
  EXPECT_EQ(Settings::environmentName("catalogue_url"), "TESSAVO_CATALOGUE_URL");
  EXPECT_EQ(Settings::environmentName("print_panel"), "TESSAVO_PRINT_PANEL");
  EXPECT_EQ(Settings::environmentName("save_panel"), "TESSAVO_SAVE_PANEL");
  EXPECT_EQ(Settings::environmentName("printer"), "TESSAVO_PRINTER");
  EXPECT_EQ(Settings::environmentName(kSettingChangeDbDate), "");
}

TEST(SettingsTest, ValueWithLineBreakIsRefusedAndFileUnchanged) {
  testing::TempHome home;
  ASSERT_TRUE(home.settings().set("printer", "TestQ").ok());
  EXPECT_EQ(home.settings().set("printer", "a\nprint_panel=confirm").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(home.settings().set("print_panel=confirm", "a").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(readWholeFile(*home.settings().filePath()), "printer=TestQ\n");
}

TEST(SettingsTest, NumbersAreWholeNumbersFromOneToTheCeilingElseTheDefaultLogged) {
  testing::TempHome home;
  constexpr NumberSetting kUnbounded{"some_count", 7, kNoSettingCeiling};
  constexpr NumberSetting kBounded{"some_count", 7, 5000};
  struct Case {
    const char* text;
    std::uint64_t unbounded;  // value with no ceiling
    std::uint64_t bounded;    // value with the ceiling 5000
  };
  const Case cases[] = {
      {"1", 1, 1},
      {"5000", 5000, 5000},
      {"5001", 5001, 7},
      {"18446744073709551615", UINT64_MAX, 7},
      {"18446744073709551616", 7, 7},  // does not fit 64 bits
      {"0", 7, 7},
      {"", 7, 7},
      {"-5", 7, 7},
      {"12 MiB", 7, 7},
      {" 12", 7, 7},
      {"0x10", 7, 7},
  };
  testing::LogCapture log;
  for (const auto& c : cases) {
    ASSERT_TRUE(home.settings().set("some_count", c.text).ok());
    log.clear();
    EXPECT_EQ(home.settings().number(kUnbounded), c.unbounded) << c.text;
    EXPECT_EQ(log.lines().size(), c.unbounded == 7 ? 1u : 0u) << c.text;
    EXPECT_EQ(home.settings().number(kBounded), c.bounded) << c.text;
  }
  log.clear();
  ASSERT_TRUE(home.settings().set("some_count", "5001").ok());
  home.settings().number(kBounded);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "Setting some_count=\"5001\" is not a whole number from 1 to 5000; the default 7 is used"});
  EXPECT_EQ(home.settings().number(NumberSetting{"no_such_key", 42, 100}), 42u);
}

// The environment with the three variables the folders come from, each
// left out when null.
Environment folderEnvironment(const char* home, const char* dataHome, const char* configHome) {
  std::map<std::string, std::string> variables;
  if (home) variables["HOME"] = home;
  if (dataHome) variables["XDG_DATA_HOME"] = dataHome;
  if (configHome) variables["XDG_CONFIG_HOME"] = configHome;
  return Environment(std::move(variables));
}

TEST(FoldersTest, XdgFoldersWinOverHomeOnlyWhenAbsolute) {
  using Folder = std::optional<std::string>;
  struct Case {
    const char* home;
    const char* dataHome;
    const char* configHome;
    Folder applicationSupport;
    Folder config;
  };
  const Case cases[] = {
      {"/h", "/d/", "/c", "/d", "/c"},
      {"/h/", nullptr, nullptr, "/h/.local/share", "/h/.config"},
      {"/h", "relative/ignored", "", "/h/.local/share", "/h/.config"},
      {nullptr, "/d", nullptr, "/d", std::nullopt},
      {"", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Folders folders = Folders::fromEnvironment(folderEnvironment(c.home, c.dataHome, c.configHome));
    EXPECT_EQ(folders.applicationSupport, c.applicationSupport) << (c.home ? c.home : "(no HOME)");
    EXPECT_EQ(folders.config, c.config) << (c.home ? c.home : "(no HOME)");
  }
}

TEST(FoldersTest, DataFolderAndSettingsFileLieInTheFoldersHandedIn) {
  testing::TempHome home;
  EXPECT_EQ(productDataFolderIn(home.folders()), home.root() + "/share/Vantrelo.Tessavo.V3/data");
  EXPECT_EQ(productDataFolderIn(Folders::under("/elsewhere")), "/elsewhere/share/Vantrelo.Tessavo.V3/data");
  EXPECT_EQ(productDataFolderIn(Folders{std::nullopt, "/c"}), std::nullopt);  // no application-support folder
  EXPECT_EQ(*home.settings().filePath(), home.root() + "/config/Vantrelo.Tessavo.V3/settings.ini");
}

}  // namespace
}  // namespace tessavo
