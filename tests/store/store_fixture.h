// Test support for store/: a temporary home with an existing product data
// folder, the catalogue schema created in it, and small helpers that run SQL
// in a bracket and capture log lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/log.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "tests/store/catalogue_home.h"
#include "tests/support/log_capture.h"

namespace tessavo::testing {

using Row = std::vector<std::optional<std::string>>;

// Runs `sql` with `values` in a bracket of its own on `database` and returns every row.
inline std::vector<Row> queryRows(CatalogueDatabase& database, const std::string& sql, const SqlValues& values = {}) {
  std::vector<Row> rows;
  DatabaseBracket bracket(database);
  Statement statement(bracket.connection(), sql);
  EXPECT_TRUE(statement.ok()) << sql;
  statement.bindAll(values);
  while (statement.nextRow()) {
    Row row;
    for (int i = 0; i < statement.columnCount(); ++i) row.push_back(statement.columnText(i));
    rows.push_back(row);
  }
  return rows;
}

// Runs one writing statement in a bracket of its own on `database`.
inline bool execute(CatalogueDatabase& database, const std::string& sql, const SqlValues& values = {}) {
  DatabaseBracket bracket(database);
  return bracket.insert(sql, values);
}

// A temporary home whose product data folder exists; with `withSchema` the
// fourteen tables are created in it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.dataFolder());
    database().createTableData();
  }
  std::string dataFolder() const { return home_.dataFolder(); }
  CatalogueDatabase& database() { return home_.database(); }
  Catalogue& catalogue() { return home_.catalogue(); }
  std::vector<Row> queryRows(const std::string& sql, const SqlValues& values = {}) {
    return testing::queryRows(database(), sql, values);
  }
  bool execute(const std::string& sql, const SqlValues& values = {}) {
    return testing::execute(database(), sql, values);
  }

  CatalogueHome home_;
};

}  // namespace tessavo::testing
