// Test fixture helper: a temporary home with a catalogue database of its own.
//
// CatalogueHome is a TempHome (tests/platform/temp_home.h) that also owns a
// CatalogueDatabase on "tsprint.db" in its data folder and the Catalogue of
// its tables, which a test hands to the objects it makes. Nothing is created
// on disk until a test does.
#pragma once

#include "store/catalogue.h"
#include "store/catalogue_database.h"
#include "tests/platform/temp_home.h"

namespace tessavo::testing {

class CatalogueHome : public TempHome {
 public:
  CatalogueDatabase& database() { return database_; }
  Catalogue& catalogue() { return catalogue_; }

 private:
  CatalogueDatabase database_{dataFolder()};
  Catalogue catalogue_{database_, folders()};
};

}  // namespace tessavo::testing
