#include "http/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/main_loop.h"

namespace tessavo {
namespace {

// The quotes keep an empty argument ('') apart from one that was not given (absent).
std::string show(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "absent"; }

// Records every handler call as "name(args)" and answers with fixed texts.
class Recorder : public CatalogueRoutes, public PictureRoutes, public SyncRoutes, public PrintRoutes {
 public:
  // All handler groups share this list, so the expected calls also fix the order between groups,
  // such as getDataFolder before createTableData for DB_URL.
  std::vector<std::string> calls;
  // This value and the next are the answers that steer CHK_DB; with both at their defaults it
  // replies "0".
  int downLoadData = 0;
  bool hasJanCode = false;

  ReplyText getDataFolder() override { return note("getDataFolder", "/data/folder"); }
  void createTableData() override { calls.push_back("createTableData"); }
  bool lacksProductCodes() override {
    calls.push_back("lacksProductCodes");
    return hasJanCode;
  }
  ReplyText getSVG(const std::string& p) override { return note("getSVG(" + p + ")", "svg"); }
  ReplyText list(bool sizes) override { return note(sizes ? "PaperSizeInfos.list" : "Categories.list", "list"); }
  ReplyText srch(const std::string& p) override { return note("srch(" + p + ")", "search"); }
  ReplyText getDetail(const std::string& p) override { return note("getDetail(" + p + ")", "detail"); }
  ReplyText getRecent(const std::string& p) override { return note("getRecent(" + p + ")", "recent"); }
  void setLog(const std::string& p) override { calls.push_back("setLog(" + p + ")"); }

  // The argument is the part of the path after the first '&', percent-decoded: "@0&n=%E7%94%BB"
  // arrives as n= and one three-byte character. It is absent when there is no '&' or, for this
  // group, when the decoded bytes are not valid UTF-8, as with %FF.
  ReplyText topLevelList(const std::optional<std::string>& i) override {
    return note("top.list(" + show(i) + ")", "t");
  }
  ReplyText topLevelImages(const std::optional<std::string>& i) override {
    return note("top.images(" + show(i) + ")", "t");
  }
  // Unlike the top level, this group gets the raw text when decoding fails: n=%E7 arrives
  // unchanged. One further '&' stays in the argument (f=a&b), but with two of them only f=a is
  // left.
  ReplyText subLevelList(const std::optional<std::string>& i) override {
    return note("sub.list(" + show(i) + ")", "s");
  }
  ReplyText subLevelImages(const std::optional<std::string>& i) override {
    return note("sub.images(" + show(i) + ")", "s");
  }
  ReplyText genericBacklist(const std::optional<std::string>& i) override {
    return note("gen.backlist(" + show(i) + ")", "g");
  }
  ReplyText genericList(const std::optional<std::string>& i) override { return note("gen.list(" + show(i) + ")", "g"); }
  // Both kinds of image request end here; the flag in the recorded text tells them apart.
  ReplyText genericImages(bool back, const std::optional<std::string>& k) override {
    return note(std::string("gen.images(") + (back ? "back," : "front,") + show(k) + ")", "g");
  }
  void historyImportData(const std::string& p) override { calls.push_back("history.importData(" + p + ")"); }
  ReplyText historyImages(const std::string& p) override { return note("history.images(" + p + ")", "h"); }

  int isDownLoadData() override {
    calls.push_back("isDownLoadData");
    return downLoadData;
  }
  void chk_update_tables() override { calls.push_back("chk_update_tables"); }
  // The two counts differ, so a progress route that read the wrong one would show up in its reply
  // text.
  int64_t downLoadCount = 42;
  int64_t soziDownLoadCount = 7;
  // The count getters leave no entry in calls, which is why the progress routes expect an empty
  // list.
  int64_t getDownLoadCount() override { return downLoadCount; }
  void initArr() override { calls.push_back("initArr"); }
  void setSoziDownLoadType(int t) override { calls.push_back("setSoziDownLoadType(" + std::to_string(t) + ")"); }
  // The first argument is filled only for type 2. For types 1 and 3 it stays empty even when the
  // path has a b value: a=1&b=x&c=F1 is recorded as (,F1).
  void startSozaiDownLoad(const std::string& v, const std::string& f) override {
    calls.push_back("startSozaiDownLoad(" + v + "," + f + ")");
  }
  int64_t getSoziDownLoadCount() override { return soziDownLoadCount; }
  void startTemplateDownLoad(const std::optional<std::string>& a) override {
    calls.push_back("startTemplateDownLoad(" + show(a) + ")");
  }
  ReplyText templateList(const std::optional<std::string>& a) override {
    return note("templateList(" + show(a) + ")", "tl");
  }
  ReplyText templateData(const std::optional<std::string>& a) override {
    return note("templateData(" + show(a) + ")", "td");
  }

  void printInit(const std::string& b, const PanelRequest&) override { calls.push_back("printInit(" + b + ")"); }
  void printAdd(const std::string& b, const PanelRequest&) override { calls.push_back("printAdd(" + b + ")"); }
  bool keepSaveFile(const std::string& p, std::string b) override {
    calls.push_back("keepSaveFile(" + p + "," + b + ")");
    return p.find('?') != std::string::npos;
  }
  std::function<void()> takePrintRun(const PanelRequest&) override {
    return [this] { calls.push_back("startPrint"); };
  }
  std::function<void()> takeSave(const PanelRequest&) override {
    return [this] { calls.push_back("saveTsFile"); };
  }

 private:
  // Notes the call before it answers. The fixed text differs between most groups, so the reply
  // also shows which one produced it.
  ReplyText note(std::string call, const char* reply) {
    calls.push_back(std::move(call));
    return std::string(reply);
  }
};

// A code of -1 means that no route took the path; such cases expect no calls and no text.
struct RouteCase {
  const char* path;
  int64_t code;
  std::vector<std::string> calls;
  std::optional<std::string> reply;  // reply text after the call
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.path; }

class RouteTableTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTableTest, PathSelectsCodeHandlerAndReply) {
  const RouteCase& c = GetParam();
  Recorder recorder;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  dispatcher.setCatalogueRoutes(&recorder);
  dispatcher.setPictureRoutes(&recorder);
  dispatcher.setSyncRoutes(&recorder);
  dispatcher.setPrintRoutes(&recorder);
  EXPECT_EQ(dispatcher.recvUriData(c.path), c.code);
  EXPECT_EQ(recorder.calls, c.calls);
  EXPECT_EQ(dispatcher.getResponseString(), c.reply);
}

using V = std::vector<std::string>;
const std::optional<std::string> kAbsent;

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTableTest,
    ::testing::Values(
        RouteCase{"/dbAccess/DB_URL", 10, V{"getDataFolder", "createTableData"}, "/data/folder"},
        RouteCase{"/dbAccess/DB_URL?x", -1, V{}, kAbsent},
        RouteCase{"/dbAccess/SVG_DATA@f=a.svg", 11, V{"getSVG(/dbAccess/SVG_DATA@f=a.svg)"}, "svg"},
        RouteCase{"/dbAccess/CHK_DB", 12, V{"isDownLoadData", "lacksProductCodes"}, "0"},
        // A path that goes on after CHK_DB is no database check.
        RouteCase{"/dbAccess/CHK_DB?t=1", -1, V{}, kAbsent},
        RouteCase{"/dbAccess/UPDATE_DB", 13, V{"chk_update_tables"}, "0"},
        RouteCase{"/dbAccess/UPDATE_STATUS_DB", 53, V{}, "V=42&M=100"},
        RouteCase{"/dbAccess/LIST", 14, V{"Categories.list"}, "list"},
        RouteCase{"/dbAccess/LIST_P@a=1&P", 14, V{"PaperSizeInfos.list"}, "list"},
        RouteCase{"/dbAccess/LIST_P", 14, V{"Categories.list"}, "list"},
        RouteCase{"/dbAccess/SEARCH@k=a", 16, V{"srch(/dbAccess/SEARCH@k=a)"}, "search"},
        RouteCase{"/dbAccess/DETAIL@n=1", 17, V{"getDetail(/dbAccess/DETAIL@n=1)"}, "detail"},
        RouteCase{"/dbAccess/RECENT@mac_address=x", 18, V{"getRecent(/dbAccess/RECENT@mac_address=x)"}, "recent"},
        RouteCase{"/dbAccess/TOP_GROUP_list@0&n=%E7%94%BB", 20, V{"top.list('n=\xE7\x94\xBB')"}, "t"},
        RouteCase{"/dbAccess/TOP_GROUP@0&n=%E7%94%BB", 20, V{"top.images('n=\xE7\x94\xBB')"}, "t"},
        RouteCase{"/dbAccess/TOP_GROUP@0&n=%FF", 20, V{"top.images(absent)"}, "t"},
        RouteCase{"/dbAccess/TOP_GROUP@0", 20, V{"top.images(absent)"}, "t"},
        RouteCase{"/dbAccess/SUB_GROUP_list@0&n=%E7", 21, V{"sub.list('n=%E7')"}, "s"},
        RouteCase{"/dbAccess/SUB_GROUP@0&f=a&b", 21, V{"sub.images('f=a&b')"}, "s"},
        RouteCase{"/dbAccess/SUB_GROUP@0&f=a&b&c", 21, V{"sub.images('f=a')"}, "s"},
        RouteCase{"/dbAccess/GENERIC_GROUP_backlist@0&k=1", 22, V{"gen.backlist('k=1')"}, "g"},
        RouteCase{"/dbAccess/GENERIC_GROUP_backimages@0&k=1", 22, V{"gen.images(back,'k=1')"}, "g"},
        RouteCase{"/dbAccess/GENERIC_GROUP_list2@0&k=1", 22, V{"gen.list('k=1')"}, "g"},
        RouteCase{"/dbAccess/GENERIC_GROUP_pictImages2@0&k=1", 22, V{"gen.images(front,'k=1')"}, "g"},
        RouteCase{"/dbAccess/GENERIC_GROUP_images@0&k=%E7", 22, V{"gen.images(front,'k=%E7')"}, "g"},
        // A keyword inside a value counts too.
        RouteCase{"/dbAccess/GENERIC_GROUP_images@0&k=mylist", 22, V{"gen.list('k=mylist')"}, "g"},
        RouteCase{"/dbAccess/GENERIC_GROUP@0&k=1", 22, V{}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=0", 23, V{"initArr", "setSoziDownLoadType(0)", "startSozaiDownLoad(,)"},
                  kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=1&b=x&c=F1", 23,
                  V{"initArr", "setSoziDownLoadType(1)", "startSozaiDownLoad(,F1)"}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=2&b=%E7%94%BB&c=F2", 23,
                  V{"initArr", "setSoziDownLoadType(2)", "startSozaiDownLoad(\xE7\x94\xBB,F2)"}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=3&b=&c=F3", 23,
                  V{"initArr", "setSoziDownLoadType(3)", "startSozaiDownLoad(,F3)"}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=9", 23, V{"initArr"}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=2&b=x", 23, V{"initArr"}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_DOWNLOAD@a=1%ZZ", 23, V{"initArr"}, kAbsent},
        RouteCase{"/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD", 63, V{}, "V=7&M=100"},
        RouteCase{"/dbAccess/TEMPLATE_LIST@p=%E7%94%BB", 30, V{"templateList('p=\xE7\x94\xBB')"}, "tl"},
        RouteCase{"/dbAccess/TEMPLATE_DATA@%ZZ", 31, V{"templateData(absent)"}, "td"},
        RouteCase{"/dbAccess/TEMPLATE_DOWNLOAD@P1", 32,
                  V{"setSoziDownLoadType(99)", "initArr", "startTemplateDownLoad('P1')"}, kAbsent},
        RouteCase{"/dbAccess/LOG@a=1&b=2", 40, V{"setLog(/dbAccess/LOG@a=1&b=2)"}, kAbsent},
        RouteCase{"/dbAccess/PICT_HISTORY@x", 41, V{"history.importData(/dbAccess/PICT_HISTORY@x)"}, kAbsent},
        RouteCase{"/dbAccess/PICT_RECENT@x", 42, V{"history.images(/dbAccess/PICT_RECENT@x)"}, "h"},
        RouteCase{"/print/init", -1, V{}, kAbsent}, RouteCase{"/", -1, V{}, kAbsent}));

TEST(TsPrintTest, CheckDbAnswersOneWhenServerIsNewerOrJanCodeIsMissing) {
  Recorder recorder;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  dispatcher.setCatalogueRoutes(&recorder);
  dispatcher.setSyncRoutes(&recorder);
  recorder.downLoadData = 1;
  dispatcher.recvUriData("/dbAccess/CHK_DB");
  EXPECT_EQ(dispatcher.getResponseString(), "1");
  EXPECT_EQ(recorder.calls, V{"isDownLoadData"});
  recorder.downLoadData = 0;
  recorder.hasJanCode = true;
  dispatcher.recvUriData("/dbAccess/CHK_DB");
  EXPECT_EQ(dispatcher.getResponseString(), "1");
}

TEST(TsPrintTest, ProgressRoutesFormatTheCountAfreshOnEveryRequest) {
  Recorder recorder;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  dispatcher.setSyncRoutes(&recorder);
  for (int64_t count : {12, 3, 0}) {
    recorder.downLoadCount = count;
    recorder.soziDownLoadCount = count * 10;
    EXPECT_EQ(dispatcher.recvUriData("/dbAccess/UPDATE_STATUS_DB"), 53);
    EXPECT_EQ(dispatcher.getResponseString(), "V=" + std::to_string(count) + "&M=100");
    EXPECT_EQ(dispatcher.recvUriData("/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD"), 63);
    EXPECT_EQ(dispatcher.getResponseString(), "V=" + std::to_string(count * 10) + "&M=100");
  }
}

TEST(TsPrintTest, RouteWithoutTextKeepsEarlierTextAndUnattachedHandlersGiveAbsentText) {
  Recorder recorder;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  dispatcher.setCatalogueRoutes(&recorder);
  dispatcher.recvUriData("/dbAccess/SEARCH@k=a");
  EXPECT_EQ(dispatcher.recvUriData("/dbAccess/LOG@a=1&b=2"), 40);
  EXPECT_EQ(dispatcher.getResponseString(), "search");
  EXPECT_EQ(dispatcher.recvUriData("/dbAccess/UPDATE_STATUS_DB"), 53);  // no sync module attached
  EXPECT_FALSE(dispatcher.getResponseString().has_value());
  EXPECT_EQ(dispatcher.recvUriData("/dbAccess/SOZAI_DOWNLOAD@a=0"), 23);
  EXPECT_EQ(dispatcher.recvUriData("/dbAccess/PICT_RECENT@x"), 42);
}

// The connection limit tests have a different struct of this name. The unnamed namespace keeps the
// two apart when both files are linked into one program.
struct BodyCase {
  const char* path;
  const char* body;
  int64_t code;
  std::vector<std::string> calls;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.path; }

class BodyIntakeTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyIntakeTest, PathOfTheBodysOwnRequestDecides) {
  const BodyCase& c = GetParam();
  Recorder recorder;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  dispatcher.setPrintRoutes(&recorder);
  EXPECT_EQ(dispatcher.recvBodyData(c.body, c.path), c.code);
  EXPECT_EQ(recorder.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyIntakeTest,
                         ::testing::Values(BodyCase{"/print/init", "width=1&height=2&copies=3", 1,
                                                    V{"printInit(width=1&height=2&copies=3)"}},
                                           BodyCase{"/print/add", "img=data:,x", 2, V{"printAdd(img=data:,x)"}},
                                           BodyCase{"/print/add", "image=x", -1, V{}},
                                           BodyCase{"/print/end", "x", 3, V{}}, BodyCase{"/print/end?x", "x", -1, V{}},
                                           BodyCase{"/savets/save?name=a.tsv", "bytes", 4,
                                                    V{"keepSaveFile(/savets/save?name=a.tsv,bytes)"}},
                                           BodyCase{"/savets/save", "bytes", 5, V{"keepSaveFile(/savets/save,bytes)"}},
                                           BodyCase{"/dbAccess/SEARCH@k=a", "x", -1, V{}}));

TEST(TsPrintTest, ReplyTableSendsTextOnlyForListedCodes) {
  const ReplyText text = std::string("t");
  for (int64_t code : {10, 11, 12, 13, 14, 16, 17, 18, 20, 21, 22, 30, 31, 42, 53, 63}) {
    EXPECT_EQ(replyBody(code, text), "t") << code;
  }
  for (int64_t code : {-1, 0, 2, 3, 4, 15, 19, 23, 32, 40, 41, 64, 1000}) {
    EXPECT_EQ(replyBody(code, text), "") << code;
  }
  EXPECT_EQ(replyBody(1, text), "0");
  EXPECT_EQ(replyBody(5, text), "NO_FILE_NAME");  // a save request that names no file
  const ReplyText absent;
  EXPECT_EQ(replyBody(10, absent), "");
}

TEST(TsPrintTest, PrintEndAndSaveScheduleTheirRunOnTheMainLoopAfterTheReply) {
  Recorder recorder;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  dispatcher.setPrintRoutes(&recorder);
  dispatcher.scheduleAfterReply(3);
  dispatcher.scheduleAfterReply(4);
  dispatcher.scheduleAfterReply(2);
  EXPECT_TRUE(recorder.calls.empty());
  mainLoop.runPending();
  EXPECT_EQ(recorder.calls, (V{"startPrint", "saveTsFile"}));
}

}  // namespace
}  // namespace tessavo
