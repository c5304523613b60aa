#include "sqlite/result_status.h"

#include <sqlite3.h>

namespace tessavo {

bool isDatabaseFault(int resultCode) {
  switch (resultCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
      return true;
    default:
      return false;
  }
}

Status failureStatus(int resultCode, const std::string& reason) {
  return isDatabaseFault(resultCode) ? Status::ioError(reason) : Status::invalidArgument(reason);
}

}  // namespace tessavo
