/*
 * Hands catalogue requests on to the store: the folder question goes to userUtil, the schema calls
 * to the SQLite shared instance, and the others to a table object that lives only for the one
 * call.
 */
#include "store/catalogue_routes.h"

#include "store/logs.h"
#include "store/paper_infos.h"
#include "store/reference_tables.h"
#include "store/sqlite.h"
#include "store/user_util.h"

namespace tessavo {

ReplyText StoreCatalogueRoutes::getDataFolder() { return userUtil::getDataFolder(); }

void StoreCatalogueRoutes::createTableData() { SQLite::getSingleton().createTableData(); }

bool StoreCatalogueRoutes::isColumnTable(const std::string& table, const std::string& column) {
  return SQLite::getSingleton().isColumnTable(table, column);
}

ReplyText StoreCatalogueRoutes::getSVG(const std::string& path) { return PaperInfos().getSVG(path); }

ReplyText StoreCatalogueRoutes::list(bool paperSizes) {
  return paperSizes ? PaperSizeInfos().list() : Categories().list();
}

// PaperInfos returns a plain string here, so this reply is never absent; a malformed request gives
// the empty product list.
ReplyText StoreCatalogueRoutes::srch(const std::string& path) { return PaperInfos().srch(path); }

ReplyText StoreCatalogueRoutes::getDetail(const std::string& path) { return PaperInfos().getDetail(path); }

ReplyText StoreCatalogueRoutes::getRecent(const std::string& path) { return PaperInfos().getRecent(path); }

// setLog's bool is dropped, so the dispatcher cannot tell a stored use from a refused one.
void StoreCatalogueRoutes::setLog(const std::string& path) { Logs().setLog(path); }

}  // namespace tessavo
