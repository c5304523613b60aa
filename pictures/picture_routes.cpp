/*
 * Forwards each picture route to a table object made as a temporary in the return statement and
 * destroyed at the end of it, so no member state passes from one request to the next. The
 * arguments go through as they came, an absent one included, which leaves its handling to the
 * table class.
 */
#include "pictures/picture_routes.h"

#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_generic_history_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"

namespace tessavo {

ReplyText PictureRouteHandlers::topLevelList(const std::optional<std::string>& item) {
  return PictGroupTopLevelInfos().list(item);
}

ReplyText PictureRouteHandlers::topLevelImages(const std::optional<std::string>& item) {
  return PictGroupTopLevelInfos().images(item);
}

ReplyText PictureRouteHandlers::subLevelList(const std::optional<std::string>& item) {
  return PictGroupSubLevelInfos().list(item);
}

ReplyText PictureRouteHandlers::subLevelImages(const std::optional<std::string>& item) {
  return PictGroupSubLevelInfos().images(item);
}

ReplyText PictureRouteHandlers::genericBacklist(const std::optional<std::string>& item) {
  return GenericGroupInfos().backlist(item);
}

ReplyText PictureRouteHandlers::genericList(const std::optional<std::string>& item) {
  return GenericGroupInfos().list(item);
}

ReplyText PictureRouteHandlers::genericImages(bool back, const std::optional<std::string>& key) {
  return GenericGroupInfos().images(back, key);
}

// Returns nothing to the caller. It and historyImages each make an object of their own, so nothing
// held in a member here reaches that later call.
void PictureRouteHandlers::historyImportData(const std::string& path) {
  PictGroupGenericHistoryInfos().importData(path);
}

ReplyText PictureRouteHandlers::historyImages(const std::string& path) {
  return PictGroupGenericHistoryInfos().images(path);
}

}  // namespace tessavo
