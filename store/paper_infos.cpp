#include "store/paper_infos.h"

#include <algorithm>
#include <vector>

#include "store/catalogue_database.h"
#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/keyword_index.h"
#include "store/paper_query.h"
#include "store/paper_reply.h"
#include "store/record_import.h"
#include "store/request_params.h"
#include "store/this_computer.h"

namespace tessavo {
namespace {

// Key parts that pick a condition's kind.
constexpr std::string_view kKeywordKey = "usage";
constexpr std::string_view kCategoryKey = "category_id";
constexpr std::string_view kAllCategories = "99";
constexpr std::string_view kSizeOne = "1";
constexpr std::string_view kMacAddressKey = "mac_address";
constexpr std::string_view kBackFrontKey = "goodsBackFront";
constexpr std::string_view kAllEditKey = "goodsAllEdit";

// Stored side and edit values.
constexpr const char* kFront = "表";
constexpr const char* kBack = "裏";
constexpr const char* kNone = "なし";
constexpr const char* kWhole = "全体";
constexpr const char* kIndividual = "個別";

constexpr size_t kRecentProducts = 5;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Runs `sql` with `values` in `bracket` and writes the product list.
std::string productList(DatabaseBracket& bracket, const std::string& sql, const SqlValues& values) {
  Statement query = bracket.prepare(sql);
  if (!query.ok() || !query.bindAll(values)) return kEmptyProductList;
  return productListReply(query);
}

// True when one of `items` is a keyword the keyword index can narrow.
bool hasIndexedKeyword(const RequestItems& items) {
  for (const RequestItem& item : items) {
    if (contains(item.key, kKeywordKey) && KeywordIndex::canNarrow(searchKeyword(item.value))) return true;
  }
  return false;
}

// Matches by substring, front first, so a value holding both words gives 表. A value with neither
// word, an empty one included, still sets a condition, on なし.
std::string sideValue(const std::string& value) {
  if (contains(value, "front")) return kFront;
  if (contains(value, "back")) return kBack;
  return kNone;
}

// Works as sideValue does, with "all" tested before "part".
std::string editValue(const std::string& value) {
  if (contains(value, "all")) return kWhole;
  if (contains(value, "part")) return kIndividual;
  return kNone;
}

// The search part numbers `machine` logged that name a part, the five whose
// newest use is the latest, newest first. Read product by product through
// the usage log's index (one look-up each), not row by row, so that the cost
// follows the number of logged products, not the length of the log.
std::vector<std::string> recentProducts(DatabaseBracket& bracket, const std::string& machine) {
  static const std::string kFirst =
      sqlText({"SELECT event_contents3 FROM ", kLogTable,
               " WHERE mac_address = ? AND event_type = 3 AND event_contents3 >= '' ORDER BY event_contents3 LIMIT 1"});
  static const std::string kNext =
      sqlText({"SELECT event_contents3 FROM ", kLogTable,
               " WHERE mac_address = ? AND event_type = 3 AND event_contents3 > ? ORDER BY event_contents3 LIMIT 1"});
  static const std::string kNewest = sqlText({"SELECT max(create_at), (SELECT min(paperInfoId) IS NOT NULL FROM ",
                                              kPaperTable, " WHERE searchSelNo = ?1) FROM ", kLogTable,
                                              " WHERE mac_address = ?2 AND event_type = 3 AND event_contents3 = ?1"});
  Statement first = bracket.prepare(kFirst);
  Statement next = bracket.prepare(kNext);
  Statement newest = bracket.prepare(kNewest);
  struct Use {
    std::string product;
    std::optional<std::string> time;
  };
  std::vector<Use> uses;
  std::optional<std::string> product;
  if (first.bindAll({machine}) && first.nextRow()) product = first.columnText(0);
  while (product) {
    newest.bindAll({*product, machine});
    if (newest.nextRow() && newest.columnText(1) == "1") uses.push_back(Use{*product, newest.columnText(0)});
    newest.resetAndClear();
    next.resetAndClear();
    next.bindAll({machine, *product});
    product = next.nextRow() ? next.columnText(0) : std::nullopt;
  }
  // Newest first; a use without a time last, as the query orders it.
  std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.time > b.time; });
  std::vector<std::string> products;
  for (size_t i = 0; i < uses.size() && i < kRecentProducts; ++i) products.push_back(uses[i].product);
  return products;
}

}  // namespace

Status PaperInfos::importData(const RecordList& records) {
  database_.checkColumnTable(std::string(kPaperTable), std::string(kJanCodeColumn));
  Status fault = importRecords(database_, kPaperTable, records).fault;
  // What the import noted goes into the keyword index now, not at the next search.
  DatabaseBracket bracket(database_);
  bracket.foldKeywordChanges();
  return fault;
}

std::string PaperInfos::getBaseSql() const { return paperBaseSql(); }

std::string PaperInfos::srch(const std::optional<RequestItems>& items) {
  if (!items) return kEmptyProductList;
  DatabaseBracket bracket(database_);
  const KeywordIndex* index = hasIndexedKeyword(*items) ? bracket.readyKeywordIndex() : nullptr;
  auto query = searchQuery(*items, index);
  if (!query) return kEmptyProductList;
  return productList(bracket, query->sql, query->values);
}

std::optional<PaperQuery> PaperInfos::searchQuery(const RequestItems& items, const KeywordIndex* index) {
  Conditions conditions;
  for (const RequestItem& item : items) {
    if (contains(item.key, kKeywordKey)) {
      const std::string keyword = searchKeyword(item.value);
      conditions.keyword(keyword, index ? index->candidateQuery(keyword) : std::nullopt);
      continue;
    }
    if (item.key == kCategoryKey && item.value == kAllCategories) {
      conditions.anyCategory();
      continue;
    }
    auto column = conditionColumn(item.key, ConditionScope::kProducts);
    if (!column) return std::nullopt;
    if (item.value == kSizeOne) {
      conditions.equalsOneOrThirteen(*column);
    } else {
      conditions.equals(*column, item.value);
    }
  }
  return PaperQuery{paperBaseSql() + conditions.whereClause() + " ORDER BY mpi.searchSelNo", conditions.values()};
}

std::string PaperInfos::getRecent(const std::optional<RequestItems>& items) {
  database_.checkColumnTable(std::string(kPaperTable), std::string(kJanCodeColumn));
  if (!items) return kEmptyProductList;
  bool forThisComputer = false;
  Conditions conditions;
  for (const RequestItem& item : *items) {
    if (contains(item.key, kKeywordKey)) {
      conditions.keyword(item.value);
    } else if (item.key == kMacAddressKey) {
      forThisComputer = true;
    } else if (auto column = conditionColumn(item.key, ConditionScope::kRecentList)) {
      conditions.equals(*column, item.value);
    } else {
      return kEmptyProductList;
    }
  }
  if (!forThisComputer) return kEmptyProductList;

  DatabaseBracket bracket(database_);
  const std::vector<std::string> products = recentProducts(bracket, ThisComputer::machineAddress());
  if (products.empty()) return kEmptyProductList;
  // One row per logged search part number: its smallest product number and
  // the time of its newest use; the five newest.
  std::string derived;
  SqlValues values;
  for (const std::string& product : products) {
    derived += derived.empty() ? "SELECT ? AS c" : " UNION ALL SELECT ?";
    values.emplace_back(product);
  }
  const std::string sql =
      sqlText({getBaseSql(), " INNER JOIN (SELECT c AS event_contents3, (SELECT min(p.paperInfoId) FROM ", kPaperTable,
               " p WHERE p.searchSelNo = c) AS id, (SELECT max(l.create_at) FROM ", kLogTable,
               " l WHERE l.mac_address = ? AND l.event_type = 3 AND l.event_contents3 = c) AS createat FROM (", derived,
               ") ORDER BY createat DESC LIMIT ", std::to_string(kRecentProducts), ") ll ON mpi.paperInfoId = ll.id",
               conditions.whereClause(), " ORDER BY ll.createat DESC"});
  values.insert(values.begin(), ThisComputer::machineAddress());
  values.insert(values.end(), conditions.values().begin(), conditions.values().end());
  return productList(bracket, sql, values);
}

std::string PaperInfos::getDetail(const std::optional<RequestItems>& items) {
  if (!items) return kEmptyDetail;
  Conditions conditions;
  for (const RequestItem& item : *items) {
    auto column = conditionColumn(item.key, ConditionScope::kProducts);
    if (!column) return kEmptyDetail;
    if (contains(item.key, kBackFrontKey)) {
      conditions.equals(*column, sideValue(item.value));
    } else if (contains(item.key, kAllEditKey)) {
      conditions.equals(*column, editValue(item.value));
    } else {
      conditions.equals(*column, item.value);
    }
  }
  DatabaseBracket bracket(database_);
  Statement query = bracket.prepare(getBaseSql() + conditions.whereClause());
  if (!query.ok() || !query.bindAll(conditions.values())) return kEmptyDetail;
  return detailReply(query);
}

}  // namespace tessavo
