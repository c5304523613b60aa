// Test fixture helper: a temporary home whose catalogue database is the
// installed shared one.
//
// CatalogueHome is a TempHome (tests/platform/temp_home.h) that also owns a
// SQLite on "tsprint.db" in its data folder and installs it for the
// DatabaseBracket of every module, until destruction. Nothing is created on
// disk until a test does.
#pragma once

#include "platform/shared_instance.h"
#include "store/sqlite.h"
#include "tests/platform/temp_home.h"

namespace tessavo::testing {

class CatalogueHome : public TempHome {
 public:
  SQLite& database() { return database_; }

 private:
  SQLite database_{dataFolder()};
  SharedInstance<SQLite> installed_{database_};
};

}  // namespace tessavo::testing
