// The database bracket: RAII form of openDB ... closeDB.
//
// Every module that touches the catalogue database (store/, pictures/,
// sync/) does its work inside one DatabaseBracket:
//
//   DatabaseBracket db(database);             // openDB: waits for the lock
//   Statement query = db.prepare("SELECT name FROM categories WHERE id = ?");
//   query.bindAll({std::string("3")});
//   while (query.nextRow()) use(query.columnText(0));
//   query.finalize();                         // or let it go out of scope first
//   // ~DatabaseBracket: closeDB, on every path (return, early exit, exception)
//
//   DatabaseBracket db(database);
//   bool stored = db.insert("INSERT INTO logs (event_type) VALUES (?)", {std::string("3")});
//   Status written = db.write(...);           // the same, telling a database fault apart
//
// Rules:
// - Declare Statements after the bracket (or in an inner scope) so they are
//   destroyed, and so finalized, before the bracket closes.
// - Never open a second bracket while one is open on the same thread, and
//   never call the column operations of CatalogueDatabase (createTableData,
//   checkColumnTable, isColumnTable) inside one: they open their own.
// - When the database could not be opened (no product data folder),
//   connection() is nullptr: Statements on it are not ok(), insert() is
//   false, select() absent, so readers answer as for an empty result.
// - A bracket is not moved or shared between threads; it ends on the thread
//   that opened it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sqlite/statement.h"
#include "store/catalogue_database.h"

namespace tessavo {

class DatabaseBracket {
 public:
  // openDB on `database` (waits for the database lock); `database` must outlive the bracket.
  explicit DatabaseBracket(CatalogueDatabase& database) : sqlite_(database) { sqlite_.openDB(); }
  // closeDB.
  ~DatabaseBracket() { sqlite_.closeDB(); }
  DatabaseBracket(const DatabaseBracket&) = delete;
  DatabaseBracket& operator=(const DatabaseBracket&) = delete;

  // The open connection, or nullptr when opening failed.
  sqlite3* connection() { return sqlite_.retTessavoDatabase(); }
  // True when the database file is open.
  bool isOpen() { return connection() != nullptr; }

  // A prepared statement for `sql`, kept on the connection for the next
  // bracket that runs the same text (CatalogueDatabase::prepare).
  Statement prepare(std::string_view sql) { return sqlite_.prepare(sql); }
  // The keyword index when the product search may use it (CatalogueDatabase::readyKeywordIndex).
  const KeywordIndex* readyKeywordIndex() { return sqlite_.readyKeywordIndex(); }
  // Folds noted changes into the keyword index (CatalogueDatabase::foldKeywordChanges).
  void foldKeywordChanges() { sqlite_.foldKeywordChanges(); }

  // insertStatement: true when the statement ran to completion.
  bool insert(const std::string& sql, const SqlValues& values = {}) { return sqlite_.insertStatement(sql, values); }
  // writeStatement: ok when it ran to completion, else why not (a database fault is ioError).
  Status write(const std::string& sql, const SqlValues& values = {}) { return sqlite_.writeStatement(sql, values); }
  // selectStatement: column 0 of the first row ("" for NULL or none); absent when it cannot be prepared.
  std::optional<std::string> select(const std::string& sql, const SqlValues& values = {}) {
    return sqlite_.selectStatement(sql, values);
  }

 private:
  CatalogueDatabase& sqlite_;
};

}  // namespace tessavo
