#include "store/keyword_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <span>
#include <vector>

#include "platform/log.h"
#include "platform/utf8.h"
#include "sqlite/connection.h"
#include "sqlite/statement.h"
#include "store/catalogue_tables.h"
#include "store/schema.h"

namespace tessavo {
namespace {

// The trigrams of a keyword that name its candidates: enough to narrow any
// keyword well, few enough that a long one stays a short query.
constexpr size_t kMaxTrigrams = 8;
// The trigrams a keyword's query is chosen from: those of its first characters.
constexpr size_t kCollectedTrigrams = 64;
constexpr size_t kTrigram = 3;

// The full-text table: its content is paper_infos by row number; detail=none
// keeps only which rows hold a trigram, which is all a candidate filter needs
// (the trigrams of a run are looked up one by one).
const std::string kCreateIndex = sqlText(
    {"CREATE VIRTUAL TABLE paper_keywords USING fts5(goods, searchSelNo, searchNo, goodsPartsNo, goodsDisplayLabel,"
     " content='",
     kPaperTable,
     "', content_rowid='id', tokenize='trigram', detail='none');"
     "CREATE TABLE paper_keyword_changes (id INTEGER PRIMARY KEY, indexed INTEGER, goods, searchSelNo, searchNo,"
     " goodsPartsNo, goodsDisplayLabel);"});
constexpr const char* kFillIndex = "INSERT INTO paper_keywords(paper_keywords) VALUES('rebuild')";
// Every write of paper_infos notes the rows whose keyword columns changed,
// with the values the full-text table holds for them (indexed = 1) or
// without (indexed = 0: the row is not in it). The first note of a row wins:
// it tells what the full-text table holds until the notes are folded in.
const std::string kCreateTriggers =
    sqlText({"CREATE TRIGGER paper_keywords_insert AFTER INSERT ON ", kPaperTable,
             " BEGIN"
             " INSERT OR IGNORE INTO paper_keyword_changes (id, indexed) VALUES (new.id, 0); END;"
             "CREATE TRIGGER paper_keywords_delete AFTER DELETE ON ",
             kPaperTable,
             " BEGIN"
             " INSERT OR IGNORE INTO paper_keyword_changes VALUES"
             " (old.id, 1, old.goods, old.searchSelNo, old.searchNo, old.goodsPartsNo, old.goodsDisplayLabel); END;"
             "CREATE TRIGGER paper_keywords_update AFTER UPDATE ON ",
             kPaperTable,
             " WHEN old.id IS NOT new.id OR old.goods IS NOT new.goods OR old.searchSelNo IS NOT new.searchSelNo"
             " OR old.searchNo IS NOT new.searchNo OR old.goodsPartsNo IS NOT new.goodsPartsNo"
             " OR old.goodsDisplayLabel IS NOT new.goodsDisplayLabel BEGIN"
             " INSERT OR IGNORE INTO paper_keyword_changes VALUES"
             " (old.id, 1, old.goods, old.searchSelNo, old.searchNo, old.goodsPartsNo, old.goodsDisplayLabel);"
             " INSERT OR IGNORE INTO paper_keyword_changes (id, indexed) VALUES (new.id, 0); END;"});
constexpr const char* kDropIndex =
    "DROP TRIGGER IF EXISTS paper_keywords_insert; DROP TRIGGER IF EXISTS paper_keywords_delete;"
    " DROP TRIGGER IF EXISTS paper_keywords_update; DROP TABLE IF EXISTS paper_keywords;"
    " DROP TABLE IF EXISTS paper_keyword_changes;";
// Folding the noted changes in: the old values out, the rows as they are now in.
const std::string kFoldIn =
    sqlText({"INSERT INTO paper_keywords(paper_keywords, rowid, goods, searchSelNo, searchNo, goodsPartsNo,"
             " goodsDisplayLabel) SELECT 'delete', id, goods, searchSelNo, searchNo, goodsPartsNo, goodsDisplayLabel"
             " FROM paper_keyword_changes WHERE indexed = 1;"
             "INSERT INTO paper_keywords(rowid, goods, searchSelNo, searchNo, goodsPartsNo, goodsDisplayLabel)"
             " SELECT id, goods, searchSelNo, searchNo, goodsPartsNo, goodsDisplayLabel FROM ",
             kPaperTable,
             " WHERE id IN (SELECT id FROM paper_keyword_changes);"
             "DELETE FROM paper_keyword_changes;"});
constexpr const char* kAnyChange = "SELECT EXISTS (SELECT 1 FROM paper_keyword_changes)";

// What of the index is in the file: its two tables, its three triggers.
const std::string kPresence =
    sqlText({"SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN"
             " ('paper_keywords', 'paper_keyword_changes')),"
             " (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '",
             kPaperTable,
             "' AND name IN"
             " ('paper_keywords_insert', 'paper_keywords_delete', 'paper_keywords_update'))"});
constexpr int64_t kIndexTables = 2;
constexpr int64_t kIndexTriggers = 3;
// The stamp: rows of the table the index neither holds nor has noted, and
// rows the index holds that are neither in the table nor noted.
const std::string kStamp = sqlText({"SELECT (SELECT count(*) FROM ", kPaperTable,
                                    " p WHERE NOT EXISTS"
                                    " (SELECT 1 FROM paper_keywords_docsize d WHERE d.id = p.id) AND NOT EXISTS"
                                    " (SELECT 1 FROM paper_keyword_changes c WHERE c.id = p.id)),"
                                    " (SELECT count(*) FROM paper_keywords_docsize d WHERE NOT EXISTS"
                                    " (SELECT 1 FROM ",
                                    kPaperTable,
                                    " p WHERE p.id = d.id) AND NOT EXISTS"
                                    " (SELECT 1 FROM paper_keyword_changes c WHERE c.id = d.id))"});
// The columns paper_infos needs for the index: id as its row number and the five keyword columns.
const std::string kTableInfo = sqlText({"SELECT name, type, pk FROM pragma_table_info('", kPaperTable, "')"});
// The rows of paper_infos.
const std::string kRowCount = sqlText({"SELECT count(*) FROM ", kPaperTable});

constexpr const char* kCandidates = "mpi.id IN (SELECT rowid FROM paper_keywords WHERE paper_keywords MATCH ?)";

int64_t pragmaValue(StatementCache& cache, sqlite3* db, const char* sql) {
  assert(db != nullptr && sql != nullptr);
  Statement pragma = cache.take(db, sql);
  if (!pragma.nextRow()) return -1;
  return std::stoll(pragma.columnText(0).value_or("-1"));
}

// Why paper_infos cannot carry the index; "" when it can.
std::string unsuitableTable(sqlite3* db) {
  assert(db != nullptr);
  Statement info(db, kTableInfo);
  size_t keywordColumns = 0;
  bool idIsRowNumber = false;
  while (info.nextRow()) {
    const std::string name = info.columnText(0).value_or("");
    if (name == "id") idIsRowNumber = info.columnText(1) == "INTEGER" && info.columnText(2) == "1";
    for (const char* column : KeywordIndex::columns()) {
      if (name == column) ++keywordColumns;
    }
  }
  if (!idIsRowNumber) return "paper_infos has no INTEGER PRIMARY KEY id";
  if (keywordColumns != KeywordIndex::columns().size()) return "paper_infos lacks a keyword column";
  return "";
}

// The characters of `text` (each a UTF-8 sequence); absent when `text` is not valid UTF-8 or holds a NUL.
std::optional<std::vector<std::string_view>> characters(std::string_view text) {
  if (!isValidUtf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> chars;
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
    assert(length > 0 && length <= text.size() - at && "sequences of text already found valid");
    chars.push_back(text.substr(at, length));
    at += length;
  }
  return chars;
}

}  // namespace

std::span<const char* const> KeywordIndex::columns() {
  static constexpr const char* kColumns[] = {"goods", "searchSelNo", "searchNo", "goodsPartsNo", "goodsDisplayLabel"};
  return kColumns;
}

namespace {

// The distinct trigrams of the literal runs of `keyword`, in order; absent when it is not valid UTF-8.
std::optional<std::vector<std::string>> trigramsOf(std::string_view keyword) {
  auto chars = characters(keyword);
  if (!chars) return std::nullopt;
  std::vector<std::string> trigrams;
  size_t runStart = 0;
  for (size_t i = 0; i <= chars->size(); ++i) {
    const bool wildcard = i < chars->size() && ((*chars)[i] == "%" || (*chars)[i] == "_");
    if (i < chars->size() && !wildcard) continue;
    // Characters runStart..i-1 are one literal run.
    for (size_t at = runStart; at + kTrigram <= i && trigrams.size() < kCollectedTrigrams; ++at) {
      std::string trigram;
      for (size_t c = at; c < at + kTrigram; ++c) trigram += (*chars)[c];
      if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end())
        trigrams.push_back(std::move(trigram));
    }
    runStart = i + 1;
  }
  return trigrams;
}

// ASCII letters in lower case, as the index holds them.
std::string folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool KeywordIndex::canNarrow(std::string_view keyword) {
  auto trigrams = trigramsOf(keyword);
  return trigrams && !trigrams->empty();
}

std::optional<std::string> KeywordIndex::candidateQuery(std::string_view keyword) const {
  assert(state_ == State::kReady && "asked in the bracket in which ready() answered true");
  auto trigrams = trigramsOf(keyword);
  if (!trigrams || trigrams->empty()) return std::nullopt;
  std::vector<std::string> rare, common;
  for (std::string& trigram : *trigrams) {
    (commonTrigrams_.count(folded(trigram)) ? common : rare).push_back(std::move(trigram));
  }
  std::vector<std::string>& chosen = rare.empty() ? common : rare;
  if (chosen.size() > kMaxTrigrams) chosen.resize(kMaxTrigrams);
  std::string query;
  for (const std::string& trigram : chosen) {
    if (!query.empty()) query += " AND ";
    query += '"';
    for (char c : trigram) {
      query += c;
      if (c == '"') query += '"';
    }
    query += '"';
  }
  return query;
}

void KeywordIndex::countTrigrams(sqlite3* db) {
  assert(db != nullptr && state_ == State::kReady);
  if (counted_) return;
  counted_ = true;
  commonTrigrams_.clear();
  std::string error;
  if (!runScript(
          db,
          "CREATE VIRTUAL TABLE IF NOT EXISTS temp.paper_keyword_counts USING fts5vocab(main, 'paper_keywords', 'row')",
          error)) {
    return;  // every trigram counts as rare: still the same rows, found more slowly
  }
  static const std::string kCommonTerms =
      sqlText({"SELECT term FROM temp.paper_keyword_counts WHERE doc * ? > (", kRowCount, ")"});
  Statement counts(db, kCommonTerms);
  counts.bindAll({std::to_string(kCommonShare)});
  while (counts.nextRow()) commonTrigrams_.insert(counts.columnText(0).value_or(""));
}

const char* KeywordIndex::candidateCondition() { return kCandidates; }

void KeywordIndex::forget() {
  state_ = State::kUnknown;
  counted_ = false;
  dataVersion_ = schemaVersion_ = failedSchemaVersion_ = -1;
}

void KeywordIndex::noticeChanges(sqlite3* db, StatementCache& cache) {
  assert(db != nullptr);
  const int64_t dataVersion = pragmaValue(cache, db, "PRAGMA data_version");
  const int64_t schemaVersion = pragmaValue(cache, db, "PRAGMA schema_version");
  if (state_ != State::kUnknown && dataVersion == dataVersion_ && schemaVersion == schemaVersion_) return;
  dataVersion_ = dataVersion;
  schemaVersion_ = schemaVersion;
  check(db, cache);
}

void KeywordIndex::check(sqlite3* db, StatementCache& cache) {
  assert(db != nullptr);
  int64_t tables = 0, triggers = 0;
  {
    Statement presence = cache.take(db, kPresence);
    if (!presence.nextRow()) {
      state_ = State::kMissing;
      return;
    }
    tables = std::stoll(presence.columnText(0).value_or("0"));
    triggers = std::stoll(presence.columnText(1).value_or("0"));
  }
  if (tables == 0 && triggers == 0) {
    state_ = State::kMissing;
    return;
  }
  std::string reason;
  if (tables != kIndexTables) {
    reason = "its table is missing";
  } else if (triggers != kIndexTriggers) {
    reason = "its triggers are missing, so changes of paper_infos may have passed it";
  } else {
    Statement stamp(db, kStamp);
    if (!stamp.nextRow()) {
      reason = "paper_infos cannot be read";
    } else {
      const std::string unseen = stamp.columnText(0).value_or("?");
      const std::string gone = stamp.columnText(1).value_or("?");
      if (unseen == "0" && gone == "0") {
        state_ = State::kReady;
        return;
      }
      reason = unseen + " parts of the table are not in it and " + gone + " of its parts are not in the table";
    }
  }
  // Writes through triggers on an index that is gone would fail: drop what is left.
  std::string error;
  if (!runScript(db, kDropIndex, error)) {
    logLine("Keyword index: " + reason + ", and it could not be dropped (" + error + ")");
    state_ = State::kFailed;
    failedSchemaVersion_ = schemaVersion_;
    return;
  }
  logLine("Keyword index: " + reason + "; it is built again at the next search");
  schemaVersion_ = pragmaValue(cache, db, "PRAGMA schema_version");
  state_ = State::kMissing;
}

bool KeywordIndex::ready(sqlite3* db, StatementCache& cache) {
  if (db == nullptr) return false;
  if (state_ == State::kUnknown) noticeChanges(db, cache);
  if (state_ == State::kReady) {
    countTrigrams(db);
    return foldIn(db, cache);
  }
  if (state_ == State::kFailed && pragmaValue(cache, db, "PRAGMA schema_version") == failedSchemaVersion_) return false;
  const bool built = build(db);
  dataVersion_ = pragmaValue(cache, db, "PRAGMA data_version");
  schemaVersion_ = pragmaValue(cache, db, "PRAGMA schema_version");
  if (!built) failedSchemaVersion_ = schemaVersion_;
  state_ = built ? State::kReady : State::kFailed;
  counted_ = false;
  if (built) countTrigrams(db);
  return built;
}

bool KeywordIndex::foldIn(sqlite3* db, StatementCache& cache) {
  if (db == nullptr || state_ != State::kReady) return false;
  {
    Statement any = cache.take(db, kAnyChange);
    if (!any.nextRow() || any.columnText(0) == "0") return true;
  }
  std::string error;
  const bool begun = runScript(db, "BEGIN IMMEDIATE", error);
  if (begun && runScript(db, kFoldIn.c_str(), error) && runScript(db, "COMMIT", error)) return true;
  if (begun) {
    std::string ignored;
    runScript(db, "ROLLBACK", ignored);
  }
  logLine("Keyword index: changes of paper_infos not folded in (" + error + "); searches read every row meanwhile");
  return false;
}

bool KeywordIndex::build(sqlite3* db) {
  assert(db != nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::string error = unsuitableTable(db);
  const bool begun = error.empty() && runScript(db, "BEGIN IMMEDIATE", error);
  bool ok = begun && runScript(db, kDropIndex, error) && runScript(db, kCreateIndex.c_str(), error) &&
            runScript(db, kFillIndex, error) && runScript(db, kCreateTriggers.c_str(), error);
  for (const schema::Index& index : schema::indexes()) {
    ok = ok && runScript(db, schema::createIndexStatement(index).c_str(), error);
  }
  ok = ok && runScript(db, "COMMIT", error);
  if (!ok) {
    if (begun) {
      std::string ignored;
      runScript(db, "ROLLBACK", ignored);
    }
    logLine("Keyword index not built (" + error + "); searches read every row");
    return false;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string parts = "?";
  {
    Statement count(db, kRowCount);
    if (count.nextRow()) parts = count.columnText(0).value_or("?");
  }
  logLine("Keyword index built: " + parts + " parts in " + std::to_string(ms) + " ms");
  return true;
}

}  // namespace tessavo
