// PaperInfos: the paper product catalogue (table paper_infos).
//
// Imports the product part rows from the catalogue server and answers the
// editor's product search, recently-used list and detail requests with
// text. Holds nothing but its database; the service's one belongs to its
// Catalogue (store/catalogue.h). The request handlers run on the connection
// queue; importData runs wherever the catalogue update calls it. Each
// database call is one bracket of its own, started outside any bracket.
#pragma once

#include <optional>
#include <string>

#include "platform/status.h"
#include "route/catalogue_requests.h"
#include "store/keyword_index.h"
#include "store/paper_query.h"
#include "store/record.h"

namespace tessavo {

class CatalogueDatabase;

class PaperInfos {
 public:
  // The table in `database`, which must outlive this object.
  explicit PaperInfos(CatalogueDatabase& database) : database_(database) {}

  // Adds jan_code to an older table, then stores `records` by the
  // insert-or-update rule the schema gives paper_infos (39 columns inserted,
  // 37 updated; paperLocationType never written). Not ok when the database
  // failed and the list was not stored whole (store/record_import.h).
  Status importData(const RecordList& records);

  // The base query text shared by the search, recent list and detail.
  std::string getBaseSql() const;

  // "/dbAccess/SEARCH": products matching the request's conditions (keys and
  // values as sent, not decoded: searchItems of route/catalogue_requests.h),
  // ordered by searchSelNo. The empty product list for a malformed request
  // (absent) or a key that is no condition column.
  std::string srch(const std::optional<RequestItems>& items);
  // The query srch runs for `items`; absent when an item names a key that is
  // no condition column. With `index` (ready in the caller's bracket),
  // keywords it can narrow are tested on its candidates only (the same rows
  // in the same order); without, every row is tested.
  static std::optional<PaperQuery> searchQuery(const RequestItems& items, const KeywordIndex* index = nullptr);

  // "/dbAccess/RECENT": up to five products this computer logged, newest
  // use first, narrowed by the request's conditions (decoded items). The
  // empty product list for a malformed request (absent) or one without
  // "mac_address".
  std::string getRecent(const std::optional<RequestItems>& items);

  // "/dbAccess/DETAIL": the common data and every matching part row
  // (decoded items, side and edit values mapped). The empty detail for a
  // malformed request (absent) or a key that is no condition column.
  std::string getDetail(const std::optional<RequestItems>& items);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
