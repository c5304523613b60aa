/*
 * Hands the optional route argument unchanged to a temporary TemplateInfos, whose reply text is
 * returned as it is.
 */
#include "sync/sync_routes.h"

#include "sync/template_infos.h"

namespace tessavo {

ReplyText SyncRouteHandlers::templateList(const std::optional<std::string>& atPart) {
  return TemplateInfos().list(atPart);
}

ReplyText SyncRouteHandlers::templateData(const std::optional<std::string>& atPart) {
  return TemplateInfos().getData(atPart);
}

}  // namespace tessavo
