// The keyword index of the product search: answers byte for byte those of
// the plain LIKE query on the same file, whatever wrote the rows and when.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/catalogue_database.h"
#include "store/paper_infos.h"
#include "store/paper_query.h"
#include "store/paper_reply.h"
#include "store/schema.h"
#include "tests/store/catalogue_fixture.h"

namespace tessavo {
namespace {

using testing::execute;
using testing::LogCapture;
using testing::part;
using testing::queryRows;

// A connection of another program on the catalogue file.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  }
  ~OtherProgram() { sqlite3_close_v2(db_); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  void run(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    sqlite3_free(error);
  }

  // The product list of the plain LIKE query (every row read) for LIKE keyword `keyword`.
  std::string likeSearch(const std::string& keyword) {
    Statement query(db_, paperBaseSql() +
                             " WHERE (mpi.goods LIKE ?1 OR mpi.searchSelNo LIKE ?1 OR mpi.searchNo LIKE ?1"
                             " OR mpi.goodsPartsNo LIKE ?1 OR mpi.goodsDisplayLabel LIKE ?1)"
                             " ORDER BY mpi.searchSelNo");
    EXPECT_TRUE(query.ok());
    query.bindAll({"%" + keyword + "%"});
    return productListReply(query);
  }

  // The statements that make the triggers on paper_infos.
  std::vector<std::string> triggerStatements() {
    std::vector<std::string> statements;
    Statement query(db_, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'paper_infos'");
    while (query.nextRow()) statements.push_back(query.columnText(0).value_or(""));
    return statements;
  }

  // Empty when the index holds exactly what the table's keyword columns hold, else the error.
  std::string indexDisagreement() {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, "INSERT INTO paper_keywords(paper_keywords, rank) VALUES('integrity-check', 1)",
                                nullptr, nullptr, &error);
    std::string text = rc == SQLITE_OK ? "" : (error ? error : "failed");
    sqlite3_free(error);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Texts the generated parts are made of: letters in both cases, non-ASCII
// in and out of case pairs, LIKE's wildcards and quotes as plain characters.
const char* const kWords[] = {"Label",     "LABEL",  "label",    "ラベル用紙", "Étiquette", "ÉTIQUETTE",
                              "étiquette", "50%off", "a_b",      "it's",       "say \"q\"", "Card",
                              "Sticker",   "名刺",   "ÄÖÜ size", "lal",        "100% cut"};

// `count` parts of categories 3 and 5 (and 99, which is not in categories),
// stored in shuffled order so that row order and searchSelNo order differ;
// several parts share a searchSelNo, some have no goods.
RecordList generatedParts(int count) {
  std::mt19937 random(21);
  RecordList parts;
  for (int i = 1; i <= count; ++i) {
    const size_t words = std::size(kWords);
    std::string goods =
        std::string(kWords[random() % words]) + " " + kWords[random() % words] + " " + std::to_string(i);
    const std::string category = i % 17 == 0 ? "99" : (i % 2 ? "3" : "5");
    Record extra{{"searchNo", "S" + std::to_string(i % 50)},
                 {"goodsDisplayLabel", std::string(kWords[random() % words]) + "-" + std::to_string(i)}};
    if (i % 23 == 0) goods.clear();
    Record record = part(std::to_string(i), category, i % 3 ? "1" : "2", goods,
                         "SEL-" + std::to_string(1000 + random() % (count / 3)), i % 2 ? "表" : "裏", extra);
    if (i % 29 == 0) record.erase("goods");
    parts.push_back(std::move(record));
  }
  std::shuffle(parts.begin(), parts.end(), random);
  return parts;
}

std::string searchTarget(const std::string& keyword) { return "/dbAccess/SEARCH@category_id=99&usage=" + keyword; }

class KeywordIndexTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testing::importReferenceTables(database());
    PaperInfos(database()).importData(generatedParts(600));
  }

  std::string path() { return *database().databasePath(); }

  bool indexExists() {
    return queryRows("SELECT count(*) FROM sqlite_master WHERE name = 'paper_keywords'")[0][0] == "1";
  }
};

struct KeywordCase {
  const char* sent;  // the keyword as the request carries it
  const char* like;  // the keyword the LIKE tests, once the request is read
};

const KeywordCase kKeywordCases[] = {
    {"label", "label"},
    {"LABEL", "LABEL"},
    {"LaBeL 1", "LaBeL 1"},
    {"ラベル", "ラベル"},
    {"ラ", "ラ"},
    {"étiquette", "étiquette"},
    {"ÉTIQ", "ÉTIQ"},
    {"äöü", "äöü"},
    {"%", "%"},
    {"_", "_"},
    {"50%", "50%"},
    {"50%25", "50%25"},
    {"%41%34", "%41%34"},
    {"a_b", "a_b"},
    {"l_l", "l_l"},
    {"lab%1", "lab%1"},
    {"la", "la"},
    {"", ""},
    {"'", "'"},
    {"it's", "it's"},
    {"\"q\"", "\"q\""},
    {"SEL-10", "SEL-10"},
    {"sel-1", "sel-1"},
    {"___", "___"},
    {"Card Sticker", "Card Sticker"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"zzzzzz", "zzzzzz"},
    // A browser's percent-encoding of non-ASCII text is read as that text; other escapes stay as sent.
    {"%E3%83%A9%E3%83%99%E3%83%AB", "ラベル"},
    {"%E3%83%A9%E3%83%99%E3%83%AB%E7%94%A8", "ラベル用"},
    {"%C3%A9tiquette", "étiquette"},
    {"%E3%83%A9%", "ラ%"},
    {"%E3%83", "%E3%83"},
    {"%4C%61bel", "%4C%61bel"},
};

TEST_F(KeywordIndexTest, EveryKeywordAnswersAsThePlainLikeQueryByteForByte) {
  OtherProgram reference(path());
  for (const KeywordCase& c : kKeywordCases) {
    EXPECT_EQ(PaperInfos(database()).srch(searchItems(searchTarget(c.sent))), reference.likeSearch(c.like))
        << "keyword " << c.sent;
  }
  EXPECT_TRUE(indexExists());
  EXPECT_EQ(reference.indexDisagreement(), "");
  // Enough rows found for the comparison to mean something.
  EXPECT_GT(testing::productNumbers(reference.likeSearch("label")).size(), 100u);
  EXPECT_GT(
      testing::productNumbers(PaperInfos(database()).srch(searchItems(searchTarget("%E3%83%A9%E3%83%99%E3%83%AB"))))
          .size(),
      10u);
}

TEST_F(KeywordIndexTest, ImportsKeepTheIndexInStepStatementByStatement) {
  PaperInfos(database()).srch(searchItems(searchTarget("label")));
  ASSERT_TRUE(indexExists());
  // Renamed, re-imported unchanged, and new parts; then another program deletes one.
  PaperInfos(database())
      .importData({part("5", "3", "1", "Renamed Zebra", "SEL-1"), part("7", "3", "1", "", "SEL-2"),
                   part("900", "5", "1", "Brand new Zebra", "SEL-9")});
  PaperInfos(database()).importData({part("5", "3", "1", "Renamed Zebra", "SEL-1")});
  OtherProgram other(path());
  EXPECT_EQ(other.indexDisagreement(), "");
  other.run("DELETE FROM paper_infos WHERE id = 900");
  EXPECT_EQ(testing::productNumbers(PaperInfos(database()).srch(searchItems(searchTarget("zebra")))),
            (std::vector<std::string>{"5"}));
  EXPECT_EQ(PaperInfos(database()).srch(searchItems(searchTarget("label"))), other.likeSearch("label"));
  EXPECT_EQ(other.indexDisagreement(), "");
}

// What another program does to the file while the service is stopped.
struct OfflineChange {
  std::string name;
  std::string sql;
  bool triggersBack;   // the triggers are made again afterwards, as they were
  std::string logged;  // part of the line the restarted service logs; "" for none
};

constexpr const char* kNewRows =
    "INSERT INTO paper_infos (id, paperInfoId, category_id, paperSizeInfo_id, goods, searchSelNo)"
    " VALUES (9001, 9001, 3, 1, 'Newcomer Label', 'SEL-0');"
    "UPDATE paper_infos SET goods = 'Renamed Quokka' WHERE id = 11;";
constexpr const char* kDropTriggers =
    "DROP TRIGGER paper_keywords_insert; DROP TRIGGER paper_keywords_delete; DROP TRIGGER paper_keywords_update;";

std::vector<OfflineChange> offlineChanges() {
  const std::string create = schema::createStatement(*schema::findTable("paper_infos"));
  return {
      {"plain writes (the triggers keep the index in step)", kNewRows, false, ""},
      {"the table made again from a dump (its triggers go with it)",
       "CREATE TABLE saved AS SELECT * FROM paper_infos; DROP TABLE paper_infos;" + create +
           "; INSERT INTO paper_infos SELECT * FROM saved; DROP TABLE saved;" + kNewRows,
       false, "its triggers are missing"},
      {"the index deleted, then rows written",
       std::string(kDropTriggers) + "DROP TABLE paper_keywords; DROP TABLE paper_keyword_changes;" + kNewRows, false,
       "Keyword index built: 601 parts"},
      {"some triggers dropped, then rows written",
       std::string("DROP TRIGGER paper_keywords_insert; DROP TRIGGER paper_keywords_update;") + kNewRows, false,
       "its triggers are missing"},
      {"rows written past the triggers, which are back", std::string(kDropTriggers) + kNewRows, true,
       "1 parts of the table are not in it and 0 of its parts are not in the table"},
  };
}

TEST_F(KeywordIndexTest, RowsWrittenWhileTheServiceIsStoppedAreFoundAfterTheRestart) {
  for (const OfflineChange& change : offlineChanges()) {
    SCOPED_TRACE(change.name);
    {
      // The first run builds the index at its first search, and stops.
      CatalogueDatabase firstRun(dataFolder());
      PaperInfos(firstRun).srch(searchItems(searchTarget("label")));
      ASSERT_TRUE(indexExists());
    }
    OtherProgram other(path());
    const std::vector<std::string> triggers = other.triggerStatements();
    other.run(change.sql);
    if (change.triggersBack) {
      for (const std::string& trigger : triggers) other.run(trigger);
    }
    LogCapture log;
    CatalogueDatabase restarted(dataFolder());
    EXPECT_EQ(testing::productNumbers(PaperInfos(restarted).srch(searchItems(searchTarget("newcomer")))),
              (std::vector<std::string>{"9001"}));
    EXPECT_EQ(PaperInfos(restarted).srch(searchItems(searchTarget("quokka"))), other.likeSearch("quokka"));
    EXPECT_EQ(PaperInfos(restarted).srch(searchItems(searchTarget("label"))), other.likeSearch("label"));
    EXPECT_EQ(other.indexDisagreement(), "");
    if (!change.logged.empty()) {
      EXPECT_TRUE(log.contains(change.logged)) << "log line with: " << change.logged;
    }
    // Back to the fixture's catalogue for the next case.
    other.run("DELETE FROM paper_infos WHERE id = 9001");
  }
}

TEST_F(KeywordIndexTest, IndexDeletedWhileTheServiceRunsIsBuiltAgainAndImportsGoOn) {
  PaperInfos(database()).srch(searchItems(searchTarget("label")));
  OtherProgram other(path());
  other.run("DROP TABLE paper_keywords");  // its triggers stay behind and would fail every write
  PaperInfos(database()).importData({part("901", "3", "1", "Late Wombat", "SEL-7")});
  EXPECT_EQ(testing::productNumbers(PaperInfos(database()).srch(searchItems(searchTarget("wombat")))),
            (std::vector<std::string>{"901"}));
  EXPECT_TRUE(indexExists());
  EXPECT_EQ(other.indexDisagreement(), "");
}

TEST_F(KeywordIndexTest, ExistingCatalogueIsIndexedOnceAtTheFirstSearchAndTheBuildLogged) {
  LogCapture log;
  PaperInfos(database()).srch(searchItems("/dbAccess/SEARCH@paperSizeInfo_id=2"));
  PaperInfos(database()).srch(searchItems(searchTarget("la")));  // two letters: no use for the index
  EXPECT_FALSE(indexExists());
  PaperInfos(database()).srch(searchItems(searchTarget("label")));
  PaperInfos(database()).srch(searchItems(searchTarget("card")));
  std::vector<std::string> builds;
  for (const std::string& line : log.lines()) {
    if (line.find("Keyword index built: 600 parts in ") != std::string::npos) builds.push_back(line);
  }
  EXPECT_EQ(builds.size(), 1u);
}

}  // namespace
}  // namespace tessavo
