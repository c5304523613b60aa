#include "store/record_import.h"

#include <cassert>

#include "platform/disk_space.h"
#include "platform/log.h"
#include "store/database_bracket.h"
#include "store/schema.h"

namespace tessavo {
namespace {

bool namesArePlain(const ImportRule& rule) {
  if (!schema::isPlainIdentifier(rule.table) || !schema::isPlainIdentifier(rule.keyColumn)) return false;
  for (const auto* list : {&rule.insertColumns, &rule.updateColumns}) {
    for (const ImportColumn& column : *list) {
      if (!schema::isPlainIdentifier(column.name)) return false;
    }
  }
  // An insert needs at least one column; an empty update list is allowed and means that a failed
  // insert is not followed by an update.
  return !rule.insertColumns.empty();
}

std::string insertSql(const ImportRule& rule) {
  std::string names;
  std::string marks;
  for (const ImportColumn& column : rule.insertColumns) {
    if (!names.empty()) names += ", ", marks += ", ";
    names += column.name;
    marks += "?";
  }
  return "INSERT INTO " + rule.table + " (" + names + ") VALUES (" + marks + ")";
}

std::string updateSql(const ImportRule& rule) {
  std::string sets;
  for (const ImportColumn& column : rule.updateColumns) {
    if (!sets.empty()) sets += ", ";
    sets += column.name + " = ?";
  }
  // The key is the last parameter, after the SET values: columns name and update_at give "SET name
  // = ?, update_at = ? WHERE id = ?".
  return "UPDATE " + rule.table + " SET " + sets + " WHERE " + rule.keyColumn + " = ?";
}

// The text of `key` in `record`; nullptr when the record lacks it.
const std::string* valueOf(const Record& record, const std::string& key) {
  auto found = record.find(key);
  return found == record.end() ? nullptr : &found->second;
}

// The values of `columns` for `record`, into `values`: the rule's fixed
// texts and the record's own, not copied (both outlive the statement's step).
void valuesOf(const std::vector<ImportColumn>& columns, const Record& record, SqlTextRefs& values) {
  values.clear();
  for (const ImportColumn& column : columns) {
    values.push_back(column.fixedValue ? &*column.fixedValue : valueOf(record, column.name));
  }
}

// Binds and steps `statement` once (Statement::execute), leaving it ready
// for the next record (with no binding left to the record's texts).
Status runOnce(Statement& statement, const SqlTextRefs& values) {
  Status done = statement.execute(values);
  statement.resetAndClear();
  return done;
}

// An import checkpoints as for bulk writes only where the database's disk
// has this much free, four times what the WAL may then hold, so that on a
// nearly full disk the room goes to the rows and the WAL stays as small as ever.
constexpr uint64_t kImportWalRoom = 160ULL * 1024 * 1024;

// While it lives, the connection checkpoints as for bulk writes, where the
// database's disk has room for it (kImportWalRoom).
class ImportCheckpoints {
 public:
  ImportCheckpoints(DatabaseBracket& bracket, const std::optional<std::string>& databasePath) {
    const std::optional<uint64_t> free = databasePath ? freeDiskBytes(*databasePath) : std::nullopt;
    if (!free || *free < kImportWalRoom) return;
    db_ = bracket.connection();
    setWalCheckpoints(db_, WalCheckpoints::kForBulkWrites);
  }
  ~ImportCheckpoints() { setWalCheckpoints(db_, WalCheckpoints::kEveryFewPages); }
  ImportCheckpoints(const ImportCheckpoints&) = delete;
  ImportCheckpoints& operator=(const ImportCheckpoints&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

ImportReport stoppedBy(const std::string& table, size_t stored, const Status& fault) {
  logFormat("Import of %s stopped after %zu records stored: the database could not take them (%s)", table.c_str(),
            stored, fault.message().c_str());
  return ImportReport{stored, fault};
}

}  // namespace

std::vector<ImportColumn> fromRecord(std::initializer_list<const char*> names) {
  std::vector<ImportColumn> columns;
  for (const char* name : names) columns.push_back(fromRecord(std::string(name)));
  return columns;
}

ImportRule schemaImportRule(std::string_view table) {
  const schema::Table* found = schema::findTable(table);
  assert(found != nullptr);
  ImportRule rule{std::string(table), {}, {}};
  // Reached where the assert is compiled out; the rule then has no columns, so importRecords
  // refuses it and returns 0.
  if (found == nullptr) return rule;
  for (const schema::Column& column : found->columns) {
    if (column.import == schema::Import::kNever) continue;
    ImportColumn written{std::string(column.name), std::nullopt};
    if (column.fixedValue != nullptr) written.fixedValue = column.fixedValue;
    rule.insertColumns.push_back(written);
    if (column.import == schema::Import::kInsertAndUpdate) rule.updateColumns.push_back(std::move(written));
  }
  return rule;
}

ImportReport importRecords(CatalogueDatabase& database, const ImportRule& rule, const RecordList& records) {
  if (!namesArePlain(rule)) return ImportReport{0, Status::invalidArgument("an import names no plain table or column")};
  DatabaseBracket bracket(database);
  const ImportCheckpoints checkpoints(bracket, database.databasePath());
  // Both statements are prepared once per import and re-bound per record;
  // each step still commits by itself.
  Statement insert(bracket.connection(), insertSql(rule));
  std::optional<Statement> update;
  if (!rule.updateColumns.empty()) update.emplace(bracket.connection(), updateSql(rule));
  size_t stored = 0;
  SqlTextRefs values;
  values.reserve(rule.insertColumns.size() + 1);
  for (const Record& record : records) {
    if (record.empty()) break;
    valuesOf(rule.insertColumns, record, values);
    const Status inserted = runOnce(insert, values);
    if (inserted.ok()) {
      ++stored;
      continue;
    }
    if (isDatabaseFault(inserted)) return stoppedBy(rule.table, stored, inserted);
    if (!update) continue;
    valuesOf(rule.updateColumns, record, values);
    values.push_back(valueOf(record, rule.keyColumn));
    const Status updated = runOnce(*update, values);
    if (updated.ok()) {
      ++stored;
    } else if (isDatabaseFault(updated)) {
      return stoppedBy(rule.table, stored, updated);
    }
  }
  return ImportReport{stored, Status()};
}

ImportReport importRecords(CatalogueDatabase& database, std::string_view table, const RecordList& records) {
  return importRecords(database, schemaImportRule(table), records);
}

}  // namespace tessavo
