// Test fixture helper: a temporary home with a catalogue database of its own.
//
// CatalogueHome is a TempHome (tests/platform/temp_home.h) that also owns a
// SQLite on "tsprint.db" in its data folder, which a test hands to the
// objects it makes. Nothing is created on disk until a test does.
#pragma once

#include "store/sqlite.h"
#include "tests/platform/temp_home.h"

namespace tessavo::testing {

class CatalogueHome : public TempHome {
 public:
  SQLite& database() { return database_; }

 private:
  SQLite database_{dataFolder()};
};

}  // namespace tessavo::testing
