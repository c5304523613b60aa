// The keyword index of the paper product search.
//
// A trigram full-text table over the five keyword columns of paper_infos
// (goods, searchSelNo, searchNo, goodsPartsNo, goodsDisplayLabel), whose
// content is paper_infos itself: it stores trigrams and row numbers, no copy
// of the text. Triggers on paper_infos keep the index in step with every
// statement that writes the table, in that statement's own commit, whoever
// runs it: they note the changed rows in the change table (a row number, and
// the keyword values the full-text table holds for it). The notes are folded
// into the full-text table in one transaction at the end of an import and
// before a search, so that a commit of an import costs one small write more,
// not a full-text update. It only names candidate rows: a row that holds every trigram of the
// keyword's literal runs (folded for case) is a candidate, and the search
// still applies its exact LIKE to the candidates, so that rows and order are
// those of a scan. A keyword without a literal run of three characters
// cannot be narrowed, and is answered by the scan.
//
// The index is checked against the table whenever the connection is new or
// another connection changed the file: its tables and triggers must all be
// there, and every row of the table must be in the full-text table or noted,
// and every row of the full-text table in the table or noted. One that
// disagrees is dropped (and logged); the next search builds
// it again from the table in one transaction, logged with its time. A crash
// in the middle of that build leaves no index at all.
//
// All calls run inside a database bracket, on its connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

struct sqlite3;

namespace tessavo {

class StatementCache;

class KeywordIndex {
 public:
  // Called at the start of every bracket on `db`: checks the index again
  // when the file changed since the last check (or `db` is new), and drops
  // one that disagrees with the table.
  void noticeChanges(sqlite3* db, StatementCache& cache);
  // Forgets what it knew of a connection that is closed.
  void forget();

  // True when the search may use the index; builds it first when it is
  // missing (logged with its time) and folds in the noted changes. False
  // when it cannot be built or the changes cannot be folded in.
  bool ready(sqlite3* db, StatementCache& cache);
  // Folds the noted changes into the full-text table when the index is
  // there (an import's last step); true when there is nothing left to fold.
  bool foldIn(sqlite3* db, StatementCache& cache);

  // True when the index can narrow keyword `keyword` (a LIKE pattern body:
  // "%" and "_" are wildcards): valid UTF-8 with a literal run of three
  // characters or more.
  static bool canNarrow(std::string_view keyword);
  // The full-text query that names the candidates for `keyword`: the rarest
  // of its trigrams (those found in more than one part in kCommonShare of
  // the catalogue only when it has no others); absent when the index cannot
  // narrow it. Inside the bracket in which ready() answered true.
  std::optional<std::string> candidateQuery(std::string_view keyword) const;

  // The five keyword columns of paper_infos, in the order of the keyword unit.
  static std::span<const char* const> columns();

  // The condition on mpi.id that keeps the candidates of one bound
  // candidateQuery().
  static const char* candidateCondition();

 private:
  enum class State { kUnknown, kMissing, kReady, kFailed };

  void check(sqlite3* db, StatementCache& cache);
  bool build(sqlite3* db);
  // Reads which trigrams are common, once for each connection and build.
  void countTrigrams(sqlite3* db);

  // A trigram in more parts than one in kCommonShare is common: looking it
  // up costs much and narrows little.
  static constexpr int64_t kCommonShare = 50;

  State state_ = State::kUnknown;
  int64_t dataVersion_ = -1;
  int64_t schemaVersion_ = -1;
  int64_t failedSchemaVersion_ = -1;
  bool counted_ = false;
  std::unordered_set<std::string> commonTrigrams_;  // folded as the index folds ASCII letters
};

}  // namespace tessavo
