#include "store/logs.h"

#include "platform/log.h"
#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/this_computer.h"

namespace tessavo {
namespace {

const std::string kInsertUse =
    sqlText({"INSERT INTO ", kLogTable,
             " (mac_address, event_type, event_contents1, event_contents2, event_contents3, create_at,"
             " update_at) VALUES (?, ?, ?, ?, ?, ?, ?)"});
// The event type of a paper product's use.
constexpr const char* kPaperUse = "3";

}  // namespace

bool Logs::setLog(const ProductUse& use) {
  const std::string& product = use.product;
  const std::string& time = use.time;
  const std::string machine = ThisComputer::machineAddress();
  DatabaseBracket bracket(database_);
  const Status stored =
      bracket.write(kInsertUse, {machine, std::string(kPaperUse), std::string(), std::string(), product, time, time});
  if (isDatabaseFault(stored)) logLine("Usage not logged: the database could not store it (" + stored.message() + ")");
  return stored.ok();
}

}  // namespace tessavo
