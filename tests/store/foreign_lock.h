// Test helper: another program's lock on the catalogue database.
//
// ForeignLock opens the database file on a connection of its own (as the
// sqlite3 shell or a backup tool would) and holds a write transaction on
// it, so that the service's brackets meet a lock they do not own, until
// release() or destruction.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace tessavo::testing {

class ForeignLock {
 public:
  explicit ForeignLock(const std::string& databasePath) {
    EXPECT_EQ(sqlite3_open_v2(databasePath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  ~ForeignLock() { release(); }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  // Ends the transaction and closes the connection: the file is free again
  // (the service's brackets lock it exclusively, so an open connection
  // alone, even idle, keeps them out).
  void release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace tessavo::testing
