// The catalogue store's answers to the dispatcher's routes.
//
// StoreCatalogueRoutes implements CatalogueRoutes by creating a fresh table
// object (PaperInfos, Categories, PaperSizeInfos, Logs) for each call, and
// by calling userUtil and the SQLite shared instance. Stateless; its calls
// run on the connection queue.
#pragma once

#include "route/route_handlers.h"

namespace tessavo {

class StoreCatalogueRoutes : public CatalogueRoutes {
 public:
  ReplyText getDataFolder() override;
  void createTableData() override;
  bool isColumnTable(const std::string& table, const std::string& column) override;
  ReplyText getSVG(const std::string& path) override;
  ReplyText list(bool paperSizes) override;
  ReplyText srch(const std::string& path) override;
  ReplyText getDetail(const std::string& path) override;
  ReplyText getRecent(const std::string& path) override;
  void setLog(const std::string& path) override;
};

}  // namespace tessavo
