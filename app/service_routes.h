// The service's answers to the dispatcher's routes.
//
// ServiceRoutes implements the route interfaces of route/route_handlers.h by
// calling the modules straight away: the catalogue's table objects
// (store/catalogue.h: the paper products, reference tables, usage log, this
// computer's data, the SVG files), a fresh picture library or template
// table object on the catalogue for each call, and a downloader for the
// update and the downloads. Stateless apart from the catalogue and the
// downloader; its calls run on the connection queue, one at a time. A
// missing argument gives the route's empty list. The print intake
// (print/PrintService) implements its interface itself.
#pragma once

#include "route/route_handlers.h"

namespace tessavo {

class Catalogue;
class Downloader;

class ServiceRoutes final : public CatalogueRoutes, public PictureRoutes, public SyncRoutes {
 public:
  // On `catalogue`, without a downloader: the update and download routes
  // must not be called.
  explicit ServiceRoutes(Catalogue& catalogue) : catalogue_(catalogue) {}
  // The same with `downloader`. The catalogue and the downloader are not
  // owned and must outlive this object.
  ServiceRoutes(Catalogue& catalogue, Downloader& downloader) : catalogue_(catalogue), downloader_(&downloader) {}

  // Catalogue store (store/).
  ReplyText getDataFolder() override;
  void createTableData() override;
  bool lacksProductCodes() override;
  ReplyText getSVG(const std::string& path) override;
  ReplyText list(bool paperSizes) override;
  ReplyText srch(const std::string& path) override;
  ReplyText getDetail(const std::string& path) override;
  ReplyText getRecent(const std::string& path) override;
  void setLog(const std::string& path) override;

  // Picture library (pictures/).
  ReplyText topLevelList(const std::optional<std::string>& item) override;
  ReplyText topLevelImages(const std::optional<std::string>& item) override;
  ReplyText subLevelList(const std::optional<std::string>& item) override;
  ReplyText subLevelImages(const std::optional<std::string>& item) override;
  ReplyText genericBacklist(const std::optional<std::string>& item) override;
  ReplyText genericList(const std::optional<std::string>& item) override;
  ReplyText genericImages(bool back, const std::optional<std::string>& key) override;
  void historyImportData(const std::string& path) override;
  ReplyText historyImages(const std::string& path) override;

  // Catalogue synchronisation (sync/ and download/).
  int isDownLoadData() override;
  void chk_update_tables() override;
  int64_t getDownLoadCount() override;
  void initArr() override;
  void setSoziDownLoadType(int type) override;
  void startSozaiDownLoad(const std::string& value, const std::string& fId) override;
  int64_t getSoziDownLoadCount() override;
  void startTemplateDownLoad(const std::optional<std::string>& atPart) override;
  ReplyText templateList(const std::optional<std::string>& atPart) override;
  ReplyText templateData(const std::optional<std::string>& atPart) override;

 private:
  Downloader& downloader();

  Catalogue& catalogue_;
  Downloader* downloader_ = nullptr;
};

}  // namespace tessavo
