#include "app/service_routes.h"

#include <cassert>

#include "download/downloader.h"
#include "download/template_infos.h"
#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_generic_history_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"
#include "store/catalogue_database.h"
#include "store/logs.h"
#include "store/paper_infos.h"
#include "store/reference_tables.h"

namespace tessavo {

ReplyText ServiceRoutes::getDataFolder() { return thisComputer_.applicationSupportFolder(); }
void ServiceRoutes::createTableData() { database_.createTableData(); }
bool ServiceRoutes::lacksProductCodes() { return database_.lacksProductCodes(); }
ReplyText ServiceRoutes::getSVG(const std::string& path) { return svgData_.getSVG(path); }
ReplyText ServiceRoutes::list(bool paperSizes) {
  return paperSizes ? PaperSizeInfos(database_).list() : Categories(database_).list();
}
ReplyText ServiceRoutes::srch(const std::string& path) { return PaperInfos(database_).srch(path); }
ReplyText ServiceRoutes::getDetail(const std::string& path) { return PaperInfos(database_).getDetail(path); }
ReplyText ServiceRoutes::getRecent(const std::string& path) { return PaperInfos(database_).getRecent(path); }
void ServiceRoutes::setLog(const std::string& path) { Logs(database_).setLog(path); }

ReplyText ServiceRoutes::topLevelList(const std::optional<std::string>& item) {
  return PictGroupTopLevelInfos(database_).list(item);
}
ReplyText ServiceRoutes::topLevelImages(const std::optional<std::string>& item) {
  return PictGroupTopLevelInfos(database_, dataFolder_).images(item);
}
ReplyText ServiceRoutes::subLevelList(const std::optional<std::string>& item) {
  return PictGroupSubLevelInfos(database_).list(item);
}
ReplyText ServiceRoutes::subLevelImages(const std::optional<std::string>& item) {
  return PictGroupSubLevelInfos(database_, dataFolder_).images(item);
}
ReplyText ServiceRoutes::genericBacklist(const std::optional<std::string>& item) {
  return GenericGroupInfos(database_).backlist(item);
}
ReplyText ServiceRoutes::genericList(const std::optional<std::string>& item) {
  return GenericGroupInfos(database_).list(item);
}
ReplyText ServiceRoutes::genericImages(bool back, const std::optional<std::string>& key) {
  return GenericGroupInfos(database_, dataFolder_).images(back, key);
}
void ServiceRoutes::historyImportData(const std::string& path) {
  PictGroupGenericHistoryInfos(database_).importData(path);
}
ReplyText ServiceRoutes::historyImages(const std::string& path) {
  return PictGroupGenericHistoryInfos(database_).images(path);
}

Downloader& ServiceRoutes::downloader() {
  assert(downloader_ != nullptr && "update and download routes without a downloader");
  return *downloader_;
}
int ServiceRoutes::isDownLoadData() { return downloader().checkServerVersion(); }
void ServiceRoutes::chk_update_tables() { downloader().startCheckAndUpdate(); }
int64_t ServiceRoutes::getDownLoadCount() { return downloader().updateProgress(); }
void ServiceRoutes::initArr() { downloader().clearDownloadLists(); }
void ServiceRoutes::setSoziDownLoadType(int type) { downloader().setDownloadKind(type); }
void ServiceRoutes::startSozaiDownLoad(const std::string& value, const std::string& fId) {
  downloader().startMaterialDownload(value, fId);
}
int64_t ServiceRoutes::getSoziDownLoadCount() { return downloader().downloadsLeft(); }
void ServiceRoutes::startTemplateDownLoad(const std::optional<std::string>& atPart) {
  downloader().startTemplateDownload(atPart);
}
ReplyText ServiceRoutes::templateList(const std::optional<std::string>& atPart) {
  return TemplateInfos(database_, dataFolder_).list(atPart);
}
ReplyText ServiceRoutes::templateData(const std::optional<std::string>& atPart) {
  return TemplateInfos(database_, dataFolder_).getData(atPart);
}

}  // namespace tessavo
