// Update pass benchmark: one update pass over a generated catalogue of
// paper records without pictures (the other ten tables empty), served by the fixture catalogue server on
// loopback, against a direct Expat + SQLite loop over the same feed in the
// same run. Prints the time spent outside the 1.0 s polls (feed reading and
// import, on the main loop) per 1,000 records for both, and their ratio
// (target: at most 1.5).
//
// Usage: tessavo_update_pass_bench [records]   (default 20000); bench/update_pass.sh builds and runs it.
#include <curl/curl.h>
#include <expat.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "download/downloader.h"
#include "platform/folders.h"
#include "platform/main_loop.h"
#include "store/catalogue_database.h"
#include "store/record_import.h"
#include "sync/curl_get.h"
#include "tests/store/catalogue_home.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tessavo;

namespace {

// The 39 columns the paper import writes, in insert order.
const std::vector<std::string> kColumns = [] {
  // Taking the names from the import's own rule keeps the generated feed and the direct INSERT on
  // the same columns. The position in this list also matters: column i is bound to SQL parameter i
  // + 1.
  std::vector<std::string> names;
  for (const ImportColumn& column : schemaImportRule("paper_infos").insertColumns) names.push_back(column.name);
  return names;
}();
const size_t kColumnCount = kColumns.size();

// Every record carries one element per column, with ids running from 1 to `records`. Record 1, for
// example, gets part number LB-100001 and jan_code 4910000000001 ("49" followed by 10000000001).
std::string generateFeed(int records) {
  std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<paper_infos>\n";
  for (int i = 1; i <= records; ++i) {
    feed += "  <paper_info>\n";
    for (const std::string& name : kColumns) {
      std::string v;
      // The order of the tests matters: "paperInfoId" also starts with "paper", so it has to be
      // matched here before the prefix test further down would give it "12.5".
      if (name == "id" || name == "paperInfoId") v = std::to_string(i);
      else if (name == "goods") v = "宛名ラベル 12面 No." + std::to_string(i);
      else if (name == "goodsPartsNo" || name == "searchNo" || name == "searchSelNo")
        v = "LB-" + std::to_string(100000 + i);
      else if (name.rfind("goodsPict", 0) == 0 || name.rfind("goodsThumb", 0) == 0) v = "";  // no pictures
      else if (name == "create_at" || name == "update_at") v = "2024-03-01 10:00:00";
      else if (name == "jan_code") v = "49" + std::to_string(10000000000LL + i);
      else if (name.rfind("paper", 0) == 0) v = "12.5";
      else v = "1";
      // Values are written without XML escaping, which works because none of the texts above
      // contains "<" or "&"; a new value that does would need escaping.
      feed += "    <" + name + ">" + v + "</" + name + ">\n";
    }
    feed += "  </paper_info>\n";
  }
  return feed + "</paper_infos>\n";
}

// The direct loop: Expat callbacks fill one row of column texts; each row
// end binds and steps one prepared INSERT.
struct DirectLoop {
  // Element name to position in kColumns, and so in `row` and `present`.
  std::unordered_map<std::string, size_t> index;
  std::vector<std::string> row = std::vector<std::string>(kColumnCount);
  // Tells which entries of `row` belong to the current record; `row` itself is not cleared between
  // records and may hold older texts.
  std::vector<bool> present = std::vector<bool>(kColumnCount);
  // Collects character data, since Expat may deliver the text of one element in several calls.
  std::string text;
  // Prepared and finalized by directLoop; the callbacks only bind, step and reset it.
  sqlite3_stmt* insert = nullptr;
  long rows = 0;
};

// Clearing the text at each start tag drops the line breaks and indentation between elements, so
// they don't run into the next value.
void XMLCALL directStart(void* user, const XML_Char* name, const XML_Char**) {
  auto* d = static_cast<DirectLoop*>(user);
  d->text.clear();
  if (std::string_view(name) == "paper_info") std::fill(d->present.begin(), d->present.end(), false);
}
void XMLCALL directText(void* user, const XML_Char* s, int len) { static_cast<DirectLoop*>(user)->text.append(s, len); }
void XMLCALL directEnd(void* user, const XML_Char* name) {
  auto* d = static_cast<DirectLoop*>(user);
  std::string_view n(name);
  if (n == "paper_info") {
    for (size_t i = 0; i < kColumnCount; ++i) {
      if (d->present[i]) {
        // SQLITE_STATIC makes SQLite use the row's bytes without copying them, so `row` must not
        // change before the step below. An empty element is bound as empty text, while a column
        // missing from the record becomes NULL.
        sqlite3_bind_text(d->insert, static_cast<int>(i + 1), d->row[i].data(), static_cast<int>(d->row[i].size()),
                          SQLITE_STATIC);
      } else {
        sqlite3_bind_null(d->insert, static_cast<int>(i + 1));
      }
    }
    if (sqlite3_step(d->insert) == SQLITE_DONE) ++d->rows;
    // The statement must be reset before the next record can bind to it. Old bindings survive a
    // reset, but the loop above sets each parameter again.
    sqlite3_reset(d->insert);
    return;
  }
  auto it = d->index.find(std::string(n));
  // Elements that are not columns, such as the enclosing paper_infos, end here.
  if (it == d->index.end()) return;
  // Trim as the feed reader does.
  size_t b = d->text.find_first_not_of(" \t\r\n");
  // For " 12.5\n", b is 1 and e is 4, so four characters are kept; text of white space alone gives
  // npos and is stored as an empty string.
  size_t e = d->text.find_last_not_of(" \t\r\n");
  d->row[it->second] = b == std::string::npos ? std::string() : d->text.substr(b, e - b + 1);
  d->present[it->second] = true;
}

// The measured time covers opening the database, preparing, parsing with its inserts, and closing.
double directLoop(const std::string& feed, const std::string& dbPath, long* rows) {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  // No transaction is opened, so each INSERT commits by itself; WAL with synchronous=NORMAL spares
  // a sync of the log at every commit.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  std::string sql = "INSERT INTO paper_infos (";
  for (size_t i = 0; i < kColumnCount; ++i) sql += std::string(i ? ", " : "") + kColumns[i];
  sql += ") VALUES (";
  for (size_t i = 0; i < kColumnCount; ++i) sql += i ? ", ?" : "?";
  sql += ")";
  DirectLoop d;
  for (size_t i = 0; i < kColumnCount; ++i) d.index.emplace(kColumns[i], i);
  sqlite3_prepare_v2(db, sql.c_str(), -1, &d.insert, nullptr);
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &d);
  XML_SetElementHandler(parser, directStart, directEnd);
  XML_SetCharacterDataHandler(parser, directText);
  // The whole feed goes in as one final buffer, and the inserts run inside this call through the
  // callbacks. The length is passed as an int, so the feed must stay below 2 GiB.
  XML_Parse(parser, feed.data(), static_cast<int>(feed.size()), 1);
  XML_ParserFree(parser);
  // Finalizing comes first because sqlite3_close refuses to close a connection that still has a
  // prepared statement.
  sqlite3_finalize(d.insert);
  sqlite3_close(db);
  *rows = d.rows;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns the row count, or -1 if the query yields no row, and then deletes the rows so that the
// next import starts on an empty table.
long countPapers(const std::string& dbPath) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM paper_infos", -1, &q, nullptr);
  long n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
  sqlite3_finalize(q);
  sqlite3_exec(db, "DELETE FROM paper_infos", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int records = argc > 1 ? std::atoi(argv[1]) : 20000;
  testing::CatalogueHome home;
  const std::string& root = home.root();
  const std::string data = home.dataFolder();
  fs::create_directories(data);
  home.database().createTableData();
  const std::string dbPath = data + "/tsprint.db";

  const std::string feed = generateFeed(records);
  const std::string overlay = root + "/overlay";
  fs::create_directories(overlay + "/paper_infos");
  std::ofstream(overlay + "/paper_infos/getUpdate", std::ios::binary) << feed;
  // The generated catalogue holds paper records only: the other tables answer empty feeds.
  for (const auto& table : kUpdateTables) {
    const std::string name(table);
    if (name == "paper_infos") continue;
    fs::create_directories(overlay + "/" + name);
    std::ofstream(overlay + "/" + name + "/getUpdate", std::ios::binary) << "<" << name << "></" << name << ">\n";
  }

  int out[2];
  if (::pipe(out) != 0) return 1;
  const std::string script = std::string(TESSAVO_SOURCE_DIR) + "/tests/fixtures/catalogue_server.py";
  const std::string sample = std::string(TESSAVO_SOURCE_DIR) + "/tests/fixtures/catalogue";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execlp("python3", "python3", script.c_str(), "--root", overlay.c_str(), "--root", sample.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* in = ::fdopen(out[0], "r");
  int port = 0;
  if (!in || std::fscanf(in, "PORT %d", &port) != 1) {
    std::fprintf(stderr, "fixture server did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  ::setenv("TESSAVO_CATALOGUE_URL", url.c_str(), 1);

  // Three rounds, each one update pass (the 1.0 s polls of the service) and
  // one direct loop, the table emptied after each; medians are compared.
  std::vector<double> passWork, passRead, direct;
  double passWallMs = 0;
  long imported = 0;
  long directRows = 0;
  for (int round = 0; round < 3; ++round) {
    CatalogueClient client(home.mainLoop(), home.settings(), home.folders());
    Downloader downloader(client, home.catalogue(), home.settings(), home.mainLoop());
    const auto start = Clock::now();
    downloader.startUpdatePass();
    while (downloader.runState() != RunState::kIdle) {
      home.mainLoop().runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    passWallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    passWork.push_back(std::chrono::duration<double, std::milli>(downloader.update().lastPassWorkTime()).count());
    passRead.push_back(std::chrono::duration<double, std::milli>(downloader.update().lastPassReadTime()).count());
    imported = countPapers(dbPath);  // also empties the table
    direct.push_back(directLoop(feed, dbPath, &directRows));
    countPapers(dbPath);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double passWorkMs = median(passWork);
  const double passReadMs = median(passRead);
  const double directMs = median(direct);

  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  const double perK = 1000.0 / records;
  std::printf("update pass: %d paper records (%zu feed bytes), %ld imported, wall %.0f ms (11 tables, 1.0 s polls)\n",
              records, feed.size(), imported, passWallMs);
  std::printf(
      "update pass, reading + import outside the polls (median of 3): %.1f ms, %.2f ms per 1,000 records"
      " (runs %.0f/%.0f/%.0f ms; feed reader %.0f ms)\n",
      passWorkMs, passWorkMs * perK, passWork[0], passWork[1], passWork[2], passReadMs);
  std::printf(
      "direct Expat + SQLite loop (median of 3):                     %.1f ms, %.2f ms per 1,000 records"
      " (runs %.0f/%.0f/%.0f ms; %ld rows)\n",
      directMs, directMs * perK, direct[0], direct[1], direct[2], directRows);
  std::printf("ratio update pass / direct loop: %.2f (target <= 1.5)\n", passWorkMs / directMs);
  curl_global_cleanup();
  return 0;
}
