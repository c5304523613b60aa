// Logs: the usage log (table logs).
//
// Each "/dbAccess/LOG" request stores one row: this computer's machine
// address, event type 3, the product's search part number and the time of
// use (route/catalogue_requests.h reads them from the request). Holds nothing but
// its database (the service's one belongs to its Catalogue). Runs on the connection queue; one
// bracket per call.
#pragma once

#include <string>

#include "route/catalogue_requests.h"

namespace tessavo {

class CatalogueDatabase;

class Logs {
 public:
  // The table in `database`, which must outlive this object.
  explicit Logs(CatalogueDatabase& database) : database_(database) {}

  // Stores `use`. Returns true when a row was stored; a row the database
  // could not store (sqlite/statement.h) is logged with the reason.
  bool setLog(const ProductUse& use);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
