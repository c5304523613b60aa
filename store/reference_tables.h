// The catalogue's reference tables: classification values, categories,
// paper sizes, paper groups and the relations between paper products and
// picture groups.
//
// Each class stands for one table and holds nothing but the database it is
// given (which must outlive it); the service's ones belong to its Catalogue
// (store/catalogue.h).
// importData stores a record list from the catalogue server by the
// insert-or-update rule of store/record_import.h (outside any open bracket;
// any thread) and returns the import's fault: not ok when the database
// failed and the list was not stored whole. The two lists answer the editor's list request as XML text,
// one bracket each, and always carry their opening and closing lines.
#pragma once

#include <string>

#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

class CatalogueDatabase;

// kbn_infos.
class KbnInfos {
 public:
  explicit KbnInfos(CatalogueDatabase& database) : database_(database) {}
  Status importData(const RecordList& records);

 private:
  CatalogueDatabase& database_;
};

// categories: import, and the category list "<categoryList>".
class Categories {
 public:
  explicit Categories(CatalogueDatabase& database) : database_(database) {}
  Status importData(const RecordList& records);
  // The category list; only its opening and closing lines when the database
  // is not open or the query fails.
  std::string list();

 private:
  CatalogueDatabase& database_;
};

// paper_size_infos: import, and the paper size list "<paperSize>" (size 13 is never listed).
class PaperSizeInfos {
 public:
  explicit PaperSizeInfos(CatalogueDatabase& database) : database_(database) {}
  Status importData(const RecordList& records);
  // The paper size list; only its opening and closing lines when the
  // database is not open or the query fails.
  std::string list();

 private:
  CatalogueDatabase& database_;
};

// paper_group_infos.
class PaperGroupInfos {
 public:
  explicit PaperGroupInfos(CatalogueDatabase& database) : database_(database) {}
  Status importData(const RecordList& records);

 private:
  CatalogueDatabase& database_;
};

// paper_relation2s: kbn is always stored as 3, whatever the record holds.
class PaperRelations {
 public:
  explicit PaperRelations(CatalogueDatabase& database) : database_(database) {}
  Status importData(const RecordList& records);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
