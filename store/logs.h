// Logs: the usage log (table logs).
//
// Each "/dbAccess/LOG" request stores one row: this computer's machine
// address, event type 3, the product's search part number (the first item's
// value) and the time of use (the second item's value). Holds nothing but
// its database (the service's one belongs to its Catalogue). Runs on the connection queue; one
// bracket per call.
#pragma once

#include <string>

namespace tessavo {

class CatalogueDatabase;

class Logs {
 public:
  // The table in `database`, which must outlive this object.
  explicit Logs(CatalogueDatabase& database) : database_(database) {}

  // Stores the use reported by `target` (percent-decoded; keys are not
  // looked at). A malformed target or one with fewer than two items stores
  // nothing. Returns true when a row was stored; a row the database could
  // not store (store/statement.h) is logged with the reason.
  bool setLog(const std::string& target);

 private:
  CatalogueDatabase& database_;
};

}  // namespace tessavo
