#include "sync/sync_routes.h"

#include "platform/log.h"
#include "sync/template_infos.h"

namespace tessavo {

SyncRouteHandlers& SyncRouteHandlers::shared() {
  static SyncRouteHandlers* instance = new SyncRouteHandlers(DownloadDataBase::getSingleton());  // never destroyed
  return *instance;
}

void SyncRouteHandlers::initArr() {
  if (downloader_.runState() != RunState::kIdle) {
    logLine("Lists in use by a catalogue update or a download; not emptied");
    return;
  }
  downloader_.initArr();
}

ReplyText SyncRouteHandlers::templateList(const std::optional<std::string>& atPart) {
  return TemplateInfos().list(atPart);
}

ReplyText SyncRouteHandlers::templateData(const std::optional<std::string>& atPart) {
  return TemplateInfos().getData(atPart);
}

}  // namespace tessavo
