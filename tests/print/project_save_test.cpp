#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http/dispatcher.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/panels.h"
#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

struct SaveNameCase {
  const char* name;
  const char* path;
  std::optional<std::string> proposed;
};

void PrintTo(const SaveNameCase& c, std::ostream* os) { *os << c.name; }

class SaveName : public ::testing::TestWithParam<SaveNameCase> {};

TEST_P(SaveName, IsTheValueAfterNameEqualsDecodedOnce) {
  EXPECT_EQ(PrintService::saveNameFromPath(GetParam().path), GetParam().proposed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveName,
    ::testing::Values(SaveNameCase{"Plain", "/savets/save?name=card.tsv", "card.tsv"},
                      SaveNameCase{"JapaneseDecoded", "/savets/save?f=%E5%B9%B4%E8%B3%80%E7%8A%B6.tsv", "年賀状.tsv"},
                      SaveNameCase{"ParameterNameNotLookedAt", "/savets/save?anything=a%20b.tsv", "a b.tsv"},
                      SaveNameCase{"AfterTheFirstNameEquals", "/savets/save?v=2&name=card.tsv", "card.tsv"},
                      SaveNameCase{"NameWithEqualsStopsThere", "/savets/save?name=a=b.tsv", "a"},
                      SaveNameCase{"EncodedEqualsIsPartOfTheName", "/savets/save?name=a%3Db.tsv", "a=b.tsv"},
                      SaveNameCase{"QuestionMarkIsPartOfTheName", "/savets/save?name=why?.tsv", "why?.tsv"},
                      SaveNameCase{"EncodedQuestionMarkToo", "/savets/save?name=%E5%B9%B4%3F.tsv", "年?.tsv"},
                      SaveNameCase{"DecodedOnce", "/savets/save?name=a%2541.tsv", "a%41.tsv"},
                      SaveNameCase{"LiteralPercentStays", "/savets/save?name=100%%20x.tsv", "100% x.tsv"},
                      SaveNameCase{"PlusStaysPlus", "/savets/save?name=a+b.tsv", "a+b.tsv"},
                      SaveNameCase{"EscapesOfNoCharacterStay", "/savets/save?name=%E5%B9", "%E5%B9"},
                      SaveNameCase{"EmptyName", "/savets/save?name=", ""},
                      SaveNameCase{"NoQuestionMark", "/savets/save", std::nullopt},
                      SaveNameCase{"NoEquals", "/savets/save?name", std::nullopt},
                      SaveNameCase{"NoUtf8Text", "/savets/save?name=\xFF.tsv", std::nullopt}),
    [](const ::testing::TestParamInfo<SaveNameCase>& info) { return std::string(info.param.name); });

// Saves through the dispatcher as the connection does: body intake, then the
// work scheduled after the reply, run on the main loop.
class ProjectSave : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.root() + "/out";
    fs::create_directories(folder_);
    EXPECT_TRUE(home_.settings().set(kSettingSavePanel, ("folder:" + folder_)).ok());
    dispatcher_.setPrintRoutes(&service_);
    log_.emplace();
  }
  void TearDown() override { log_.reset(); }

  void save(const std::string& path, const std::string& body) {
    ASSERT_EQ(dispatcher_.recvBodyData(body, path), result_code::kSave);
    dispatcher_.scheduleAfterReply(result_code::kSave);
  }
  std::vector<std::string> folderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
      if (entry.path() == *Settings::fileIn(home_.folders())) continue;  // the test's own settings
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), home_.root()).string());
    }
    return names;
  }
  bool logged(const std::string& line) const {
    for (const auto& l : log_->lines()) {
      if (l == line) return true;
    }
    return false;
  }

  testing::TempHome home_;
  std::string folder_;
  PrintService service_{home_.settings(), home_.mainLoop()};
  Dispatcher dispatcher_{home_.mainLoop()};
  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
};

TEST_F(ProjectSave, WritesTheExactBodyBytesUnderTheDecodedName) {
  static constexpr char kBytes[] = "PK\x03\x04\0\r\n\xff\xfe binary \0 project";
  // The explicit length keeps the zero bytes inside the data: built from the pointer alone, the
  // string would end after "PK\x03\x04". The 1 taken off is the literal's own terminator.
  const std::string body(kBytes, sizeof kBytes - 1);
  save("/savets/save?fileName=%E5%B9%B4%E8%B3%80%E7%8A%B6%202027.tsv", body);
  home_.mainLoop().runPending();
  EXPECT_EQ(readWholeFile(folder_ + "/年賀状 2027.tsv"), body);
  EXPECT_EQ(folderContents(), std::vector<std::string>{"out/年賀状 2027.tsv"});
}

TEST_F(ProjectSave, ReplacesAnExistingFile) {
  // The old text is longer on purpose: writing "new" over its start without truncating would leave
  // "new contents that are longer".
  ASSERT_TRUE(writeFileAtomically(folder_ + "/card.tsv", "old contents that are longer").ok());
  save("/savets/save?n=card.tsv", "new");
  home_.mainLoop().runPending();
  EXPECT_EQ(readWholeFile(folder_ + "/card.tsv"), "new");
  EXPECT_EQ(folderContents(), std::vector<std::string>{"out/card.tsv"});  // no temporary file left
}

TEST_F(ProjectSave, FailedWriteLogsItsLineAndTheReasonOnTheDiagnosticChannel) {
  fs::create_directory(folder_ + "/card.tsv");  // the rename over it fails
  setDiagnosticsEnabled(true);
  save("/savets/save?n=card.tsv", "new");
  home_.mainLoop().runPending();
  setDiagnosticsEnabled(false);
  const std::string path = folder_ + "/card.tsv";
  EXPECT_EQ(log_->lines(), (std::vector<std::string>{"Project file could not be written to \"" + path + "\"",
                                                     "diag: Writing " + path + " failed: rename (Is a directory)"}));
  EXPECT_TRUE(folderContents().empty());
}

TEST_F(ProjectSave, NameWithEqualsIsSavedUpToIt) {
  save("/savets/save?n=a=b.tsv", "x");
  home_.mainLoop().runPending();
  // The extension stood after the second "=" and is lost with the rest; no default one is put in
  // its place.
  EXPECT_EQ(folderContents(), std::vector<std::string>{"out/a"});
}

// Names as the editor's browser sends them: encodeURIComponent (every
// character but A-Z a-z 0-9 - _ . ! ~ * ' ( ) encoded) or the name put in
// as it is, which Chromium sends with its spaces and non-ASCII characters
// encoded and "%", "?", "=", "&", "@", "+" as they are.
struct BrowserNameCase {
  const char* name;
  const char* sent;     // the query's value
  const char* savedAs;  // the file in the folder
};

void PrintTo(const BrowserNameCase& c, std::ostream* os) { *os << c.name; }

class BrowserSaveName : public ProjectSave, public ::testing::WithParamInterface<BrowserNameCase> {};

TEST_P(BrowserSaveName, IsSavedUnderTheNameTheUserGave) {
  save(std::string("/savets/save?name=") + GetParam().sent, "project");
  home_.mainLoop().runPending();
  EXPECT_EQ(folderContents(), std::vector<std::string>{std::string("out/") + GetParam().savedAs});
  EXPECT_EQ(readWholeFile(folder_ + "/" + GetParam().savedAs), "project");
  EXPECT_EQ(log_->lines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserSaveName,
    ::testing::Values(
        BrowserNameCase{"JapaneseEncoded", "%E5%B9%B4%E8%B3%80%E7%8A%B6.tsv", "年賀状.tsv"},
        BrowserNameCase{"QuestionMarkEncoded", "%E5%B9%B4%E8%B3%80%E7%8A%B6%3F.tsv", "年賀状?.tsv"},
        BrowserNameCase{"PercentAndSpaceAsChromiumSendsThem", "100%%20%E7%B6%BF.tsv", "100% 綿.tsv"},
        BrowserNameCase{"PercentAndSpaceEncoded", "100%25%20%E7%B6%BF.tsv", "100% 綿.tsv"},
        BrowserNameCase{"PunctuationEncoded", "a%40b%20%26%20c%3Dd%20%23%201%25%2B%3F.tsv", "a@b & c=d # 1%+?.tsv"},
        BrowserNameCase{"PunctuationAsChromiumSendsIt", "a@b%20&%20c+?.tsv", "a@b & c+?.tsv"},
        BrowserNameCase{"MixedSpacesAndJapanese", "%E6%A1%9C%20%E3%83%A9%E3%83%99%E3%83%AB%20(2)%20v1.2.tsv",
                        "桜 ラベル (2) v1.2.tsv"}),
    [](const ::testing::TestParamInfo<BrowserNameCase>& info) { return std::string(info.param.name); });

TEST_F(ProjectSave, RequestNamingNoFileIsAnsweredSoAndSavesNothing) {
  for (const char* path : {"/savets/save", "/savets/save?name", "/savets/save?name=\xFF.tsv"}) {
    log_->clear();
    save("/savets/save?n=earlier.tsv", "earlier");  // kept, and then replaced by the request naming no file
    EXPECT_EQ(dispatcher_.recvBodyData("data", path), result_code::kSaveWithoutName) << path;
    EXPECT_EQ(replyBody(result_code::kSaveWithoutName, dispatcher_.getResponseString()), "NO_FILE_NAME");
    dispatcher_.scheduleAfterReply(result_code::kSaveWithoutName);
    home_.mainLoop().runPending();
    EXPECT_TRUE(
        logged("Save request names no file (no \"?\" with a name after \"=\", or a name that is no UTF-8 "
               "text); nothing is saved"))
        << path;
  }
  // The earlier requests' saves ran; nothing of the unnamed ones.
  EXPECT_EQ(folderContents(), std::vector<std::string>{"out/earlier.tsv"});
}

TEST_F(ProjectSave, CancelWritesNothingAndLogs) {
  EXPECT_TRUE(home_.settings().set(kSettingSavePanel, "cancel").ok());
  save("/savets/save?n=card.tsv", "x");
  home_.mainLoop().runPending();
  EXPECT_TRUE(folderContents().empty());
  EXPECT_TRUE(logged("Cancel button was pressed."));
}

// Each save() schedules its work at once, and that work takes its own name and bytes along. Both
// saves are therefore queued before either runs, and the second does not replace the first.
TEST_F(ProjectSave, TheSaveWritesWhatItsOwnRequestCarried) {
  save("/savets/save?n=first.tsv", "first");
  // A newer request arrives before the main loop gets to the first save.
  save("/savets/save?n=second.tsv", "second");
  home_.mainLoop().runPending();
  EXPECT_EQ(readWholeFile(folder_ + "/first.tsv"), "first");
  EXPECT_EQ(readWholeFile(folder_ + "/second.tsv"), "second");
}

TEST_F(ProjectSave, TheSaveTakesItsProjectOverSoItsBytesDoNotStay) {
  service_.keepSaveFile("/savets/save?n=big.tsv", std::string(1 << 20, 'p'));
  auto work = service_.takeSave(PanelRequest::trusted());
  ASSERT_TRUE(work);
  // The service holds nothing more of the project: a later take finds none.
  EXPECT_FALSE(service_.takeSave(PanelRequest::trusted()));
  home_.runOnMainLoop(work);
  EXPECT_EQ(fs::file_size(folder_ + "/big.tsv"), 1u << 20);
}

struct HostileNameCase {
  const char* name;
  const char* path;
  const char* savedAs;            // file inside the folder, or "" when nothing is saved
  const char* logLine = nullptr;  // a line the log holds besides, or null
};

void PrintTo(const HostileNameCase& c, std::ostream* os) { *os << c.name; }

// Built on ProjectSave, so each case gets a fresh home and an empty folder, and a file from
// another case cannot show up in the listing.
class HostileSaveName : public ProjectSave, public ::testing::WithParamInterface<HostileNameCase> {};

TEST_P(HostileSaveName, StaysInsideTheFolder) {
  save(GetParam().path, "data");
  home_.mainLoop().runPending();
  const std::string expected = GetParam().savedAs;
  if (expected.empty()) {
    EXPECT_TRUE(folderContents().empty());
    EXPECT_TRUE(logged("Cancel button was pressed."));
  } else {
    EXPECT_EQ(folderContents(), std::vector<std::string>{"out/" + expected});
  }
  if (GetParam().logLine) {
    EXPECT_TRUE(logged(GetParam().logLine)) << ::testing::PrintToString(log_->lines());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSaveName,
    ::testing::Values(HostileNameCase{"ParentFolders", "/savets/save?n=../../evil.tsv", "evil.tsv"},
                      HostileNameCase{"EncodedParentFolders", "/savets/save?n=..%2F..%2Fevil.tsv", "evil.tsv"},
                      HostileNameCase{"AbsolutePath", "/savets/save?n=%2Ftmp%2Fevil.tsv", "evil.tsv"},
                      HostileNameCase{"SubFolders", "/savets/save?n=a%2Fb%2Fc.tsv", "c.tsv"},
                      HostileNameCase{"JustDotDot", "/savets/save?n=..", ""},
                      HostileNameCase{"TrailingSlash", "/savets/save?n=sub%2F", ""},
                      HostileNameCase{"EmptyName", "/savets/save?n=", ""},
                      HostileNameCase{"NulByteEndsTheName", "/savets/save?n=ok.tsv%00%2F..%2Fevil", "ok.tsv"},
                      HostileNameCase{"FileUrlInName", "/savets/save?n=file%3A%2F%2F%2Fetc%2Fevil", "evil"},
                      HostileNameCase{"HiddenName", "/savets/save?n=.bashrc", "",
                                      "Save panel folder mode does not write the hidden file name \".bashrc\" "
                                      "(proposed \".bashrc\"); the panel counts as cancelled"},
                      HostileNameCase{"HiddenNameAfterFolders", "/savets/save?n=..%2F%2Eprofile", "",
                                      "Save panel folder mode does not write the hidden file name \".profile\" "
                                      "(proposed \"../.profile\"); the panel counts as cancelled"},
                      HostileNameCase{"DotsInsideTheNameAreKept", "/savets/save?n=card.v2.tsv", "card.v2.tsv"},
                      HostileNameCase{"JapaneseNameIsKept", "/savets/save?n=%E5%B9%B4%E8%B3%80%E7%8A%B6.tsv",
                                      "年賀状.tsv"}),
    [](const ::testing::TestParamInfo<HostileNameCase>& info) { return std::string(info.param.name); });

TEST(SavePanelFolderMode, GivesAFileUrlInsideTheFolder) {
  testing::TempHome home;
  EXPECT_TRUE(home.settings().set(kSettingSavePanel, "folder:/tmp/projects").ok());
  EXPECT_EQ(runSavePanel("a b%.tsv", PanelRequest::trusted(), home.settings()), "file:///tmp/projects/a%20b%25.tsv");
  EXPECT_TRUE(home.settings().set(kSettingSavePanel, "folder:relative/dir").ok());
  EXPECT_EQ(runSavePanel("a.tsv", PanelRequest::trusted(), home.settings()), std::nullopt);
  EXPECT_TRUE(home.settings().set(kSettingSavePanel, "nonsense").ok());
  EXPECT_EQ(runSavePanel("a.tsv", PanelRequest::trusted(), home.settings()), std::nullopt);
}

TEST(SavePanelDefault, WithoutDisplayCancels) {
  testing::TempHome home;  // no settings file, no display in its environment
  EXPECT_EQ(runSavePanel("a.tsv", PanelRequest::trusted(), home.settings()), std::nullopt);
}

}  // namespace
}  // namespace tessavo
