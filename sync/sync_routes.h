// The dispatcher's catalogue synchronisation routes.
//
// SyncRouteHandlers answers the SyncRoutes of the dispatcher with a
// downloader (the shared DownloadDataBase in the service) and new
// TemplateInfos objects. Connection queue, one call at a time.
#pragma once

#include "route/route_handlers.h"
#include "sync/download_database.h"

namespace tessavo {

class SyncRouteHandlers : public SyncRoutes {
 public:
  // Routes to `downloader` (not owned; must outlive this object).
  explicit SyncRouteHandlers(DownloadDataBase& downloader) : downloader_(downloader) {}

  int isDownLoadData() override { return downloader_.isDownLoadData(); }
  void chk_update_tables() override { downloader_.chk_update_tables(); }
  int64_t getDownLoadCount() override { return downloader_.getDownLoadCount(); }
  void initArr() override { downloader_.initArr(); }
  void setSoziDownLoadType(int type) override { downloader_.setSoziDownLoadType(type); }
  void startSozaiDownLoad(const std::string& value, const std::string& fId) override {
    downloader_.startSozaiDownLoad(value, fId);
  }
  int64_t getSoziDownLoadCount() override { return downloader_.getSoziDownLoadCount(); }
  void startTemplateDownLoad(const std::optional<std::string>& atPart) override {
    downloader_.startTemplateDownLoad(atPart);
  }
  ReplyText templateList(const std::optional<std::string>& atPart) override;
  ReplyText templateData(const std::optional<std::string>& atPart) override;

 private:
  DownloadDataBase& downloader_;
};

}  // namespace tessavo
