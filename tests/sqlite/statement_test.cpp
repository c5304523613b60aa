#include "sqlite/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/sqlite/connection_fixture.h"

namespace tessavo {
namespace {

using StatementTest = testing::ConnectionTest;

TEST_F(StatementTest, ColumnTextOfEveryValueTypeIsSqlitesOwnText) {
  Statement values(db(),
                   "SELECT 0, 7, -42, 9223372036854775807, -9223372036854775807 - 1, 210.0, 0.1, -1.5e300, 'text', "
                   "x'4142', NULL");
  Statement sqliteText(db(),
                       "SELECT CAST(0 AS TEXT), '7', '-42', '9223372036854775807', '-9223372036854775808', "
                       "CAST(210.0 AS TEXT), CAST(0.1 AS TEXT), CAST(-1.5e300 AS TEXT), 'text', 'AB'");
  ASSERT_TRUE(values.nextRow());
  ASSERT_TRUE(sqliteText.nextRow());
  for (int column = 0; column < sqliteText.columnCount(); ++column) {
    EXPECT_EQ(values.columnText(column), sqliteText.columnText(column)) << "column " << column;
  }
  EXPECT_EQ(values.columnText(10), std::nullopt);
}

TEST_F(StatementTest, KeptStatementIsHandedOutAgainResetAndAnotherWhileItIsInUse) {
  StatementCache cache(2);
  ASSERT_TRUE(Statement(db(), "INSERT INTO items (id, name) VALUES (1, 'a'), (2, 'b')").execute().ok());
  {
    Statement first = cache.take(db(), "SELECT name FROM items ORDER BY id");
    ASSERT_TRUE(first.nextRow());
    // The same text while the first is in use: a statement of its own, from the first row.
    Statement second = cache.take(db(), "SELECT name FROM items ORDER BY id");
    ASSERT_TRUE(second.nextRow());
    EXPECT_EQ(second.columnText(0), "a");
  }
  Statement again = cache.take(db(), "SELECT name FROM items ORDER BY id");
  ASSERT_TRUE(again.nextRow());
  EXPECT_EQ(again.columnText(0), "a");
  again.finalize();
  // Beyond its capacity the cache drops the one used longest ago; every statement still runs.
  for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT name FROM items ORDER BY id", "SELECT 3"}) {
    Statement s = cache.take(db(), sql);
    EXPECT_TRUE(s.nextRow()) << sql;
  }
  cache.clear();
}

TEST_F(StatementTest, ExecuteTellsADatabaseFaultFromAFaultOfTheValues) {
  ASSERT_TRUE(Statement(db(), "INSERT INTO items (id, name) VALUES (1, 'first')").execute().ok());
  struct Case {
    const char* sql;
    bool databaseFault;
  };
  const Case cases[] = {
      {"INSERT INTO items (id, name) VALUES (1, 'again')", false},  // duplicate key
      {"INSERT INTO items (id) VALUES ('not a number')", false},    // type mismatch of the key
      {"INSERT INTO no_such_table (id) VALUES (1)", true},          // nothing can be stored there
  };
  for (const Case& c : cases) {
    const Status written = Statement(db(), c.sql).execute();
    EXPECT_FALSE(written.ok()) << c.sql;
    EXPECT_EQ(isDatabaseFault(written), c.databaseFault) << c.sql << ": " << written.message();
    EXPECT_FALSE(written.message().empty()) << c.sql;
  }
}

TEST_F(StatementTest, ValuesBoundWithOrWithoutCopiesAreStoredAlikeAndAbsentOnesAsNull) {
  const std::string id = "1";
  const std::string name = std::string("it's \xE3\x83\xA9 ") + std::string(100, 'x');
  Statement insert(db(), "INSERT INTO items (id, name) VALUES (?, ?)");
  ASSERT_TRUE(insert.execute(SqlTextRefs{&id, &name}).ok());
  insert.resetAndClear();
  ASSERT_TRUE(insert.execute(SqlValues{std::string("2"), name}).ok());
  insert.resetAndClear();
  ASSERT_TRUE(insert.execute(SqlTextRefs{nullptr, nullptr}).ok());  // id NULL: SQLite picks the next one
  Statement read(db(), "SELECT id, name FROM items ORDER BY id");
  for (const char* expectedId : {"1", "2"}) {
    ASSERT_TRUE(read.nextRow());
    EXPECT_EQ(read.columnText(0), expectedId);
    EXPECT_EQ(read.columnText(1), name);
  }
  ASSERT_TRUE(read.nextRow());
  EXPECT_EQ(read.columnText(1), std::nullopt);
}

}  // namespace
}  // namespace tessavo
