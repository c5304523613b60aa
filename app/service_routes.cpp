#include "app/service_routes.h"

#include <cassert>

#include "download/downloader.h"
#include "download/template_infos.h"
#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_generic_history_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"
#include "route/catalogue_requests.h"
#include "store/catalogue.h"
#include "store/catalogue_database.h"

namespace tessavo {

ReplyText ServiceRoutes::getDataFolder() { return catalogue_.thisComputer().applicationSupportFolder(); }
void ServiceRoutes::createTableData() { catalogue_.database().createTableData(); }
bool ServiceRoutes::lacksProductCodes() { return catalogue_.database().lacksProductCodes(); }
ReplyText ServiceRoutes::getSVG(const std::string& path) {
  auto paths = svgPaths(path);
  return paths ? catalogue_.svgData().getSVG(*paths) : std::nullopt;
}
ReplyText ServiceRoutes::list(bool paperSizes) {
  return paperSizes ? catalogue_.paperSizes().list() : catalogue_.categories().list();
}
ReplyText ServiceRoutes::srch(const std::string& path) { return catalogue_.paperInfos().srch(searchItems(path)); }
ReplyText ServiceRoutes::getDetail(const std::string& path) {
  return catalogue_.paperInfos().getDetail(decodedItems(path));
}
ReplyText ServiceRoutes::getRecent(const std::string& path) {
  return catalogue_.paperInfos().getRecent(decodedItems(path));
}
void ServiceRoutes::setLog(const std::string& path) {
  if (auto use = productUse(path)) catalogue_.logs().setLog(*use);
}

ReplyText ServiceRoutes::topLevelList(const std::optional<std::string>& item) {
  return PictGroupTopLevelInfos(catalogue_).list(firstCondition(item));
}
ReplyText ServiceRoutes::topLevelImages(const std::optional<std::string>& item) {
  return PictGroupTopLevelInfos(catalogue_).images(pictureConditions(item));
}
ReplyText ServiceRoutes::subLevelList(const std::optional<std::string>& item) {
  return PictGroupSubLevelInfos(catalogue_).list(firstCondition(item));
}
ReplyText ServiceRoutes::subLevelImages(const std::optional<std::string>& item) {
  return PictGroupSubLevelInfos(catalogue_).images(pictureConditions(item));
}
ReplyText ServiceRoutes::genericBacklist(const std::optional<std::string>&) {
  return GenericGroupInfos(catalogue_).backlist();
}
ReplyText ServiceRoutes::genericList(const std::optional<std::string>& item) {
  return GenericGroupInfos(catalogue_).list(pictureConditions(item));
}
ReplyText ServiceRoutes::genericImages(bool back, const std::optional<std::string>& key) {
  return GenericGroupInfos(catalogue_).images(back, pictureConditions(key));
}
void ServiceRoutes::historyImportData(const std::string& path) {
  if (auto use = pictureUse(path)) PictGroupGenericHistoryInfos(catalogue_).importData(*use);
}
ReplyText ServiceRoutes::historyImages(const std::string& path) {
  return PictGroupGenericHistoryInfos(catalogue_).images(historyCondition(path));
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
  return TemplateInfos(catalogue_).list(templatePartNumber(atPart));
}
ReplyText ServiceRoutes::templateData(const std::optional<std::string>& atPart) {
  return TemplateInfos(catalogue_).getData(atPart);
}

}  // namespace tessavo
