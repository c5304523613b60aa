// Test fixture: a connection (sqlite/connection.h) to a fresh database file
// in a folder of the test's own, removed at the end, with a small table
// `items (id INTEGER PRIMARY KEY, name TEXT)`.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "sqlite/connection.h"

namespace tessavo::testing {

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("tessavo-sqlite-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    reopen();
    ASSERT_EQ(sqlite3_exec(db(), "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::string path() const { return (folder_ / "test.db").string(); }
  // Closes the connection and opens the file at path() again, with a busy wait of `wait`.
  void reopen(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    connection_.reset();
    connection_ = SqliteConnection::open(path(), std::chrono::steady_clock::now() + wait, kKeptStatements);
    ASSERT_NE(connection_, nullptr);
  }
  SqliteConnection& connection() { return *connection_; }
  sqlite3* db() { return connection_->handle(); }

  static constexpr size_t kKeptStatements = 8;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<SqliteConnection> connection_;
};

}  // namespace tessavo::testing
