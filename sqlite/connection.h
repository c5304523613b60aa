// A connection to one SQLite database file, opened the way the service
// keeps its databases.
//
// open() opens the file for reading and writing (making it when missing)
// and sets it up before anything else reads it: WAL journal mode with
// synchronous=NORMAL and normal locking, so that a committed row survives a
// crash of the process, a power loss cannot corrupt the file (it may lose
// the newest commits), and other processes may read and write the file
// meanwhile; checkpoints every kCheckpointPages. The connection has no
// SQLite mutex: its owner keeps it to one thread at a time. A statement
// meeting a lock another program holds retries, a short pause at a time,
// until the deadline the owner set (waitWhileBusyUntil), and past it fails
// as busy (a database fault, sqlite/result_status.h). The connection keeps
// its prepared statements (prepare()) until it is closed, each planned
// once whatever values are bound to it later, and knows which
// file it opened, so that its owner can tell a file replaced underneath.
//
// Not shared between threads; its Statements must be gone before it closes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/statement.h"

struct sqlite3;

namespace tessavo {

// The WAL is folded back into the file (a checkpoint, which syncs both)
// whenever it holds this many pages after a commit (SQLite's own default).
inline constexpr int kCheckpointPages = 1000;
// The same during bulk writes (an import): ten times fewer checkpoints, each
// a sync that a busy disk makes slow, for a WAL of at most about 40 MiB,
// whose file is reused as it is from one checkpoint to the next.
inline constexpr int kBulkCheckpointPages = 10000;
// Outside bulk writes, the WAL file is cut back to this size when the WAL
// starts over after a checkpoint.
inline constexpr long kWalKeptBytes = 4L * 1024 * 1024;

enum class WalCheckpoints { kEveryFewPages, kForBulkWrites };
// Sets the checkpoints of connection `db` (nullptr: nothing): every
// kCheckpointPages with the WAL file kept to kWalKeptBytes (a connection's
// setting from its open on), or every kBulkCheckpointPages with the file
// left as it grows. Going back from bulk writes also checkpoints what the
// WAL holds, without waiting for readers: a checkpoint that cannot run now
// is left to a later commit, as what it copies is committed already.
void setWalCheckpoints(sqlite3* db, WalCheckpoints checkpoints);

// Runs `sql` (one or more statements without values) on `db`; false with
// SQLite's text in `error` when one fails (the ones after it do not run).
bool runScript(sqlite3* db, const char* sql, std::string& error);

class SqliteConnection {
 public:
  // The connection to the file at `path`, keeping up to `keptStatements`
  // prepared statements, whose statements wait for other programs' locks
  // until `busyUntil`; nullptr when the file cannot be opened.
  static std::unique_ptr<SqliteConnection> open(const std::string& path,
                                                std::chrono::steady_clock::time_point busyUntil, size_t keptStatements);
  // Finalizes the kept statements (none may be in use) and closes.
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* handle() const { return db_; }
  // The kept statements, for those that take from the cache themselves.
  StatementCache& statements() { return statements_; }
  // A prepared statement for `sql`, kept for the next use of the same text.
  Statement prepare(std::string_view sql) { return statements_.take(db_, sql); }

  // Statements from now on wait for another program's lock until `deadline`.
  void waitWhileBusyUntil(std::chrono::steady_clock::time_point deadline) { busyUntil_ = deadline; }
  // True when the file at its path is still the one it opened (not removed or replaced).
  bool isStillTheFile() const;
  // True when it could open the file for reading only (its file system was read-only then).
  bool isReadOnly() const;

 private:
  // Which file a path named when it was opened.
  struct FileIdentity {
    unsigned long device = 0;
    unsigned long inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static std::optional<FileIdentity> identityOf(const std::string& path);
  static int waitWhileBusy(void* self, int attempts);

  SqliteConnection(sqlite3* db, std::string path, std::chrono::steady_clock::time_point busyUntil,
                   size_t keptStatements);

  sqlite3* const db_;
  const std::string path_;
  FileIdentity file_;
  StatementCache statements_;
  std::chrono::steady_clock::time_point busyUntil_;
};

}  // namespace tessavo
