// The picture library's answers to the dispatcher's picture routes.
//
// Each call creates the route's table object for that one call, as the
// route table says: TOP_GROUP -> PictGroupTopLevelInfos, SUB_GROUP ->
// PictGroupSubLevelInfos, GENERIC_GROUP -> GenericGroupInfos, PICT_HISTORY
// and PICT_RECENT -> PictGroupGenericHistoryInfos. Stateless; runs on the
// connection queue. A missing argument gives the route's empty list.
#pragma once

#include "route/route_handlers.h"

namespace tessavo {

class PictureRouteHandlers : public PictureRoutes {
 public:
  ReplyText topLevelList(const std::optional<std::string>& item) override;
  ReplyText topLevelImages(const std::optional<std::string>& item) override;
  ReplyText subLevelList(const std::optional<std::string>& item) override;
  ReplyText subLevelImages(const std::optional<std::string>& item) override;
  ReplyText genericBacklist(const std::optional<std::string>& item) override;
  ReplyText genericList(const std::optional<std::string>& item) override;
  ReplyText genericImages(bool back, const std::optional<std::string>& key) override;
  void historyImportData(const std::string& path) override;
  ReplyText historyImages(const std::string& path) override;
};

}  // namespace tessavo
