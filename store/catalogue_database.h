// Database access layer of the catalogue store.
//
// One CatalogueDatabase owns the connection slot and the database lock of the
// catalogue database in its data folder. main()'s ServiceContext owns the
// service's one and hands it to every object that uses the database when it
// is made; a test makes its own. Every piece of database work is one bracket: openDB (takes the lock, makes sure
// the connection to "tsprint.db" in the product data folder is in the slot),
// any number of statements, closeDB (releases the lock). Brackets never
// nest; the column operations open and close by themselves and are called
// outside a caller's bracket.
//
// Prefer the RAII bracket of store/database_bracket.h to calling
// openDB/closeDB by hand: it closes on every path.
//
// The connection is kept from one bracket to the next, with its prepared
// statements (prepare()), as long as the file at the database path is the
// one it opened and it could open it for writing: a file that was removed or
// replaced, or one opened read-only, is opened again, and a missing data
// folder leaves the slot empty, as for a failed open. Each
// statement commits by itself (no explicit transactions), so every bracket
// sees what was committed before it, by this process or another. The file
// is opened as sqlite/connection.h says (WAL journal, synchronous=NORMAL):
// a committed row survives a crash of the process, and a power loss cannot
// corrupt the file (it may lose the newest commits). Other processes may
// read and write the file between brackets and while one is open.
//
// The keyword index of the product search (store/keyword_index.h) is checked
// against its table at the start of each bracket in which the file changed.
//
// Any thread may open a bracket; the lock serialises them. The bracket must
// end on the thread that opened it.
//
// Another program (a backup tool, the sqlite3 shell) may hold a lock on the
// file. A bracket then waits for it, retrying, at most kDatabaseBusyWait in
// all from its openDB; past that, every statement of the bracket that needs
// the file fails at once as busy (a database fault, sqlite/result_status.h), so
// a request meeting a longer lock answers as for a failed query and holds
// the queue no longer than that.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "sqlite/connection.h"
#include "sqlite/statement.h"
#include "store/keyword_index.h"

struct sqlite3;

namespace tessavo {

// File name of the catalogue database inside the product data folder.
inline constexpr const char* kDatabaseFileName = "tsprint.db";
// The longest a bracket waits, in all, for a lock another program holds.
inline constexpr std::chrono::milliseconds kDatabaseBusyWait{5000};

// Prepared statements kept on the connection: every fixed query of the
// service and the common shapes of the product search fit.
inline constexpr size_t kKeptStatements = 64;

class CatalogueDatabase {
 public:
  // The database "tsprint.db" in `dataFolder` (none: every open fails).
  // Opens nothing yet.
  explicit CatalogueDatabase(std::optional<std::string> dataFolder);
  // Must not be destroyed while a bracket is open.
  ~CatalogueDatabase();
  CatalogueDatabase(const CatalogueDatabase&) = delete;
  CatalogueDatabase& operator=(const CatalogueDatabase&) = delete;

  // Takes the database lock and opens the catalogue database into the slot
  // unless the slot holds a connection to the file there. Never creates folders: with the product data folder missing
  // the slot stays empty (every statement of the bracket then fails) and the lock is still held until closeDB. A second
  // openDB on the thread that holds the lock is a programming error: it is logged and counted, not deadlocked, and only
  // the matching outermost closeDB ends the bracket. The lock stays held past the return, until closeDB: a rule the
  // lock analysis cannot follow across calls, so holdsBracket() checks it.
  void openDB() NO_THREAD_SAFETY_ANALYSIS;
  // Ends the bracket and releases the lock; the connection stays in the
  // slot for the next bracket. A transaction the bracket left open is rolled
  // back (and logged). Does nothing on a thread that holds no bracket.
  void closeDB() NO_THREAD_SAFETY_ANALYSIS;

  // The connection in the slot (nullptr when the open failed). Only inside
  // the calling thread's own bracket: outside one, an assertion fails in
  // debug builds and release builds return nullptr.
  sqlite3* retTessavoDatabase();

  // A prepared statement for `sql` on the connection, kept for the next
  // bracket that runs the same text. Inside a bracket; not ok() when the
  // open failed or `sql` does not prepare.
  Statement prepare(std::string_view sql);

  // The keyword index when the product search may use it (nullptr when not):
  // builds it when it is missing, and folds in the changes noted since.
  // Inside a bracket; the index is for this bracket only.
  const KeywordIndex* readyKeywordIndex();
  // Folds the changes of paper_infos noted since into the keyword index,
  // when there is one (the last step of an import). Inside a bracket.
  void foldKeywordChanges();

  // Runs one writing statement with `values` bound in order. True exactly
  // when it prepared and stepped to completion (SQLITE_DONE). Inside a bracket.
  bool insertStatement(const std::string& sql, const SqlValues& values = {});
  // The same, telling why it failed (Statement::execute): ioError for a
  // database fault, invalidArgument for a failure of the values.
  Status writeStatement(const std::string& sql, const SqlValues& values = {});
  // Runs a query and returns the text of column 0 of its first row; "" for
  // NULL or no row; absent when it cannot be prepared. Inside a bracket.
  std::optional<std::string> selectStatement(const std::string& sql, const SqlValues& values = {});

  // Creates the fourteen catalogue tables that do not exist yet, in order,
  // stopping at the first failure. Opens and closes by itself.
  void createTableData();
  // Adds `column` (TEXT) to `table` when the table lacks it, logging
  // "insertCoulumn=<statement>" and the "r=%d" result lines. Both names
  // must be fixed identifiers from the caller's code. Opens and closes by itself.
  void checkColumnTable(const std::string& table, const std::string& column);
  // True when the catalogue needs refreshing for product codes: `table`
  // missing, `column` missing, or the probe product without a code. Sets
  // the flag isJanCode() returns. Opens and closes by itself.
  bool isColumnTable(const std::string& table, const std::string& column);
  // isColumnTable on the paper products' code column (kPaperTable,
  // kJanCodeColumn of store/catalogue_tables.h): true when the local catalogue
  // lacks the product codes. Opens and closes by itself.
  bool lacksProductCodes();
  // The last result of isColumnTable (false until it first ran). Read it
  // inside a bracket so that the lock orders it with isColumnTable.
  bool isJanCode() const { return upDataJanCode_.load(); }

  // Full path of the database file; absent without a data folder.
  const std::optional<std::string>& databasePath() const { return databasePath_; }

  // For tests: the busy wait of the brackets opened from now on (default
  // kDatabaseBusyWait). Outside a bracket.
  void setBusyWait(std::chrono::milliseconds wait);
  // For tests that change the file or its file system underneath: closes
  // the kept connection (a last connection folds its WAL into the file) so
  // that the next bracket opens the file again. Outside a bracket.
  void closeKeptConnection();

 private:
  bool holdsBracket() const;
  // Closes the connection in the slot and empties it.
  void closeConnection() REQUIRES(lock_);

  const std::optional<std::string> databasePath_;
  Mutex lock_;                                                // the database lock; it knows its holder
  int depth_ GUARDED_BY(lock_) = 0;                           // open calls of the holder
  std::unique_ptr<SqliteConnection> slot_ GUARDED_BY(lock_);  // the connection slot
  KeywordIndex keywordIndex_ GUARDED_BY(lock_);
  std::chrono::milliseconds busyWait_ GUARDED_BY(lock_){kDatabaseBusyWait};
  std::atomic<bool> upDataJanCode_{false};  // written by isColumnTable inside its bracket
};

}  // namespace tessavo
