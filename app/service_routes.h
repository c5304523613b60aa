// The service's answers to the dispatcher's routes.
//
// ServiceRoutes implements the route interfaces of route/route_handlers.h by
// calling the modules straight away: a fresh table object for each call
// (PaperInfos, Categories, PaperSizeInfos, Logs, the picture group tables,
// TemplateInfos; each on its database, those that read files also on its data
// folder), its ThisComputer and SvgData, and a downloader for the update and
// the downloads. Stateless apart from the folders, the database and the downloader; its
// calls run on the connection queue, one at a time. A missing argument gives
// the route's empty list. The print intake (print/PrintService) implements its
// interface itself.
#pragma once

#include "platform/folders.h"
#include "route/route_handlers.h"
#include "store/svg_data.h"
#include "store/this_computer.h"

namespace tessavo {

class Downloader;
class CatalogueDatabase;

class ServiceRoutes final : public CatalogueRoutes, public PictureRoutes, public SyncRoutes {
 public:
  // On the product data folder of `folders` and the catalogue `database`,
  // without a downloader: the update and download routes must not be called.
  ServiceRoutes(const Folders& folders, CatalogueDatabase& database)
      : dataFolder_(productDataFolderIn(folders)), database_(database), thisComputer_(folders), svgData_(dataFolder_) {}
  // The same with `downloader`. The database and the downloader are not
  // owned and must outlive this object.
  ServiceRoutes(const Folders& folders, CatalogueDatabase& database, Downloader& downloader)
      : ServiceRoutes(folders, database) {
    downloader_ = &downloader;
  }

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

  const std::optional<std::string> dataFolder_;
  CatalogueDatabase& database_;
  const ThisComputer thisComputer_;
  const SvgData svgData_;
  Downloader* downloader_ = nullptr;
};

}  // namespace tessavo
