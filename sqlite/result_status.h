// What an SQLite result says about the database: the classification of
// SQLite's result codes into the Status a caller decides on.
//
// A writing statement that does not complete failed either for its values
// (a constraint the row breaks, a mismatched type: the next row may well be
// stored) or because the database cannot store anything now (disk full, an
// I/O error, a read-only or damaged file, a lock another program holds past
// the busy wait). The first is Status::invalidArgument, the second
// Status::ioError, the database fault. Constant rules, any thread.
#pragma once

#include <string>

#include "platform/status.h"

namespace tessavo {

// True when `resultCode` (a primary or extended SQLite result code) says the
// database itself failed: full, I/O error, read-only, damaged, not a
// database, cannot be opened, busy or locked, out of memory, no permission.
bool isDatabaseFault(int resultCode);
// True for the Status a writing statement gives when the database failed (Statement::execute).
inline bool isDatabaseFault(const Status& status) { return status.code() == Status::Code::kIoError; }

// The Status of a statement that ended with `resultCode` (not SQLITE_OK, SQLITE_DONE
// or SQLITE_ROW), with SQLite's text `reason`: ioError for a database fault, else invalidArgument.
Status failureStatus(int resultCode, const std::string& reason);

}  // namespace tessavo
