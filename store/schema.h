// The catalogue schema: the fourteen tables, their columns and declared
// types, in creation order, and how the catalogue import writes each column.
// CatalogueDatabase::createTableData creates the tables from this list, the import
// rules (store/record_import.h) and the query builders take their column
// names from it. Constant data, readable from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessavo::schema {

// How the catalogue import writes a column of an existing row and of a new one.
enum class Import {
  kInsertAndUpdate,  // inserted, and set again when the row is already there
  kInsertOnly,       // inserted; an existing row keeps its value
  kNever,            // never written by the import
};

// One column: its name, its declared type as written in CREATE TABLE, and
// its import: from the record key of the same name, or `fixedValue`
// whatever the record holds.
struct Column {
  std::string_view name;
  std::string_view type;
  Import import = Import::kInsertAndUpdate;
  const char* fixedValue = nullptr;
};

// One table: its name and its columns in order.
struct Table {
  std::string_view name;
  std::span<const Column> columns;
};

// The tables in creation order.
std::span<const Table> tables();

// A secondary index of a catalogue table, for what the requests look up
// (the product detail, the update check, the recent list and the joins of
// the product query). Indexes add no column and change no stored value.
struct Index {
  std::string_view name;
  std::string_view table;
  std::string_view columns;  // "a" or "a, b"
};

// The secondary indexes, created after the tables.
std::span<const Index> indexes();

// The CREATE INDEX IF NOT EXISTS statement of `index`.
std::string createIndexStatement(const Index& index);

// The table named `name`; nullptr when there is none.
const Table* findTable(std::string_view name);

// True when `table` has a column named exactly `column`.
bool hasColumn(const Table& table, std::string_view column);

// The CREATE TABLE IF NOT EXISTS statement of `table`.
std::string createStatement(const Table& table);

// True for a plain SQL identifier ([A-Za-z_][A-Za-z0-9_]*): the only names
// that may be written into a statement's text.
bool isPlainIdentifier(std::string_view name);

}  // namespace tessavo::schema
