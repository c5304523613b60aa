// Catalogue import benchmark: 20,000 generated paper parts stored through
// PaperInfos::importData (each insert commits by itself, WAL journal with
// synchronous=NORMAL, the keyword index kept in step by its triggers)
// against the same prepared inserts inside one explicit transaction on the
// same kind of connection without the keyword index, in the same run; the
// transaction with the index is printed beside it, and the floor: the same
// inserts committing one by one, with neither the keyword index nor its
// triggers (plain SQLite autocommit), which shows how much of the gap is
// SQLite's own cost of a commit. Each side runs on a fresh database file,
// median of 5. Prints rows/s of each, the floor's ratio to the transaction
// and the ratio of the import to the transaction (target: at least 0.5).
// Usage: tessavo_store_import_bench [WORKDIR] (default: a folder under /tmp).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/store_catalogue.h"
#include "platform/folders.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "store/paper_infos.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kTargetRatio = 0.5;

// A fresh, empty catalogue in `home`; with `indexed` its keyword index is
// made (by a first search), so that every insert keeps it in step.
void freshCatalogue(tessavo::CatalogueDatabase& database, const fs::path& home, bool indexed) {
  fs::remove_all(home);
  fs::create_directories(*tessavo::productDataFolderIn(tessavo::Folders::under(home.string())));
  database.createTableData();
  if (indexed) tessavo::PaperInfos(database).srch(tessavo::searchItems("/dbAccess/SEARCH@usage=label"));
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The same 39-column insert as the import: all records inside one
// transaction, or (the floor) each insert committing by itself.
enum class Commits { kOneTransaction, kEachInsert };
void insertAll(tessavo::CatalogueDatabase& database, const tessavo::RecordList& records, Commits commits) {
  using namespace tessavo;
  DatabaseBracket bracket(database);
  sqlite3* db = bracket.connection();
  const std::vector<std::string> keys = bench::paperKeys();
  std::string names;
  std::string marks;
  for (const std::string& key : keys) {
    if (!names.empty()) names += ", ", marks += ", ";
    names += key;
    marks += "?";
  }
  const bool oneTransaction = commits == Commits::kOneTransaction;
  if (oneTransaction) Statement(db, "BEGIN").step();
  {
    Statement insert(db, "INSERT INTO paper_infos (" + names + ") VALUES (" + marks + ")");
    SqlTextRefs values;  // bound without copies, as the import binds them
    for (const Record& record : records) {
      values.clear();
      for (const std::string& key : keys) values.push_back(&record.at(key));
      insert.bindAll(values);
      insert.step();
      insert.resetAndClear();
    }
  }
  if (oneTransaction) Statement(db, "COMMIT").step();
}

long storedRows(tessavo::CatalogueDatabase& database) {
  tessavo::DatabaseBracket bracket(database);
  return std::stol(bracket.select("SELECT count(*) FROM paper_infos").value_or("0"));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("tessavo-import-bench-" + std::to_string(::getpid()));
  const fs::path home = work / "home";
  const tessavo::Folders folders = tessavo::Folders::under(home.string());
  tessavo::CatalogueDatabase database(tessavo::productDataFolderIn(folders));
  const tessavo::RecordList records = tessavo::bench::paperParts(tessavo::bench::kParts);

  std::vector<double> importTimes;
  std::vector<double> transactionTimes;
  std::vector<double> indexedTransactionTimes;
  std::vector<double> floorTimes;
  for (int run = 0; run < kRuns; ++run) {
    freshCatalogue(database, home, true);
    auto start = Clock::now();
    tessavo::PaperInfos(database).importData(records);
    importTimes.push_back(seconds(start));
    if (storedRows(database) != static_cast<long>(records.size())) {
      std::fprintf(stderr, "import stored %ld of %zu rows\n", storedRows(database), records.size());
      return 1;
    }
    freshCatalogue(database, home, false);
    start = Clock::now();
    insertAll(database, records, Commits::kOneTransaction);
    transactionTimes.push_back(seconds(start));
    if (storedRows(database) != static_cast<long>(records.size())) return 1;
    freshCatalogue(database, home, true);
    start = Clock::now();
    insertAll(database, records, Commits::kOneTransaction);
    {
      tessavo::DatabaseBracket bracket(database);
      bracket.foldKeywordChanges();
    }
    indexedTransactionTimes.push_back(seconds(start));
    freshCatalogue(database, home, false);
    start = Clock::now();
    insertAll(database, records, Commits::kEachInsert);
    floorTimes.push_back(seconds(start));
    if (storedRows(database) != static_cast<long>(records.size())) return 1;
  }
  // The index of the last import (its changes folded in).
  freshCatalogue(database, home, true);
  tessavo::PaperInfos(database).importData(records);
  std::uintmax_t indexBytes = 0;
  {
    tessavo::DatabaseBracket bracket(database);
    indexBytes =
        std::stoull(bracket.select("SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'paper_keyword%'").value_or("0"));
  }
  fs::remove_all(work);

  const double importRate = records.size() / median(importTimes);
  const double transactionRate = records.size() / median(transactionTimes);
  const double ratio = importRate / transactionRate;
  std::printf("records: %zu (39 columns each), median of %d runs on %s\n", records.size(), kRuns, work.c_str());
  std::printf("importData, one commit per statement, keyword index kept in step: %.0f rows/s (%.3f s)\n", importRate,
              median(importTimes));
  std::printf("same inserts in one explicit transaction, no keyword index:        %.0f rows/s (%.3f s)\n",
              transactionRate, median(transactionTimes));
  std::printf("same inserts in one explicit transaction, keyword index kept:      %.0f rows/s (%.3f s)\n",
              records.size() / median(indexedTransactionTimes), median(indexedTransactionTimes));
  const double floorRate = records.size() / median(floorTimes);
  std::printf(
      "floor: same inserts, one commit per statement, no keyword index:   %.0f rows/s (%.3f s), %.2f of the "
      "transaction\n",
      floorRate, median(floorTimes), floorRate / transactionRate);
  std::printf("keyword index on disk for %zu parts: %.2f MiB\n", records.size(), indexBytes / 1048576.0);
  std::printf("ratio: %.2f (target >= %.1f) %s\n", ratio, kTargetRatio, ratio >= kTargetRatio ? "MET" : "NOT MET");
  return 0;
}
