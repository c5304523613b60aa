// The handlers behind the dispatcher's routes.
//
// Dispatcher knows the endpoints; the modules that answer them implement these
// interfaces and are attached to the shared Dispatcher at start-up (app/). A
// route whose interface is not attached answers as a missing handler does:
// an absent reply text, nothing started. Every call here runs on the
// connection queue, one at a time, unless its comment says otherwise. A
// reply text of std::nullopt is "absent" and makes the reply body empty.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/panels.h"

namespace tessavo {

using ReplyText = std::optional<std::string>;

// Catalogue store routes (store/).
class CatalogueRoutes {
 public:
  virtual ~CatalogueRoutes() = default;
  // "/dbAccess/DB_URL": the application support folder (ThisComputer).
  virtual ReplyText getDataFolder() = 0;
  // "/dbAccess/DB_URL": createTableData of the catalogue database.
  virtual void createTableData() = 0;
  // "/dbAccess/CHK_DB": true when the local catalogue lacks the product codes
  // (CatalogueDatabase::lacksProductCodes).
  virtual bool lacksProductCodes() = 0;
  // "/dbAccess/SVG_DATA": the SVG file the whole path names (svgPaths, route/catalogue_requests.h).
  virtual ReplyText getSVG(const std::string& path) = 0;
  // "/dbAccess/LIST": list of PaperSizeInfos (paperSizes) or Categories.
  virtual ReplyText list(bool paperSizes) = 0;
  // "/dbAccess/SEARCH": the product search on the items of the whole path (searchItems).
  virtual ReplyText srch(const std::string& path) = 0;
  // "/dbAccess/DETAIL": the product detail on the decoded items of the whole path (decodedItems).
  virtual ReplyText getDetail(const std::string& path) = 0;
  // "/dbAccess/RECENT": the recently used products on the decoded items of the whole path.
  virtual ReplyText getRecent(const std::string& path) = 0;
  // "/dbAccess/LOG": logs the product use the whole path reports (productUse).
  virtual void setLog(const std::string& path) = 0;
};

// Picture library routes (pictures/). Arguments are cut out of the path by
// the dispatcher as its route table says; absent when the piece is missing.
class PictureRoutes {
 public:
  virtual ~PictureRoutes() = default;
  // "/dbAccess/TOP_GROUP": PictGroupTopLevelInfos with item 1, percent-decoded.
  virtual ReplyText topLevelList(const std::optional<std::string>& item) = 0;
  virtual ReplyText topLevelImages(const std::optional<std::string>& item) = 0;
  // "/dbAccess/SUB_GROUP": PictGroupSubLevelInfos with item 1 as sent (images: items 1
  // and 2 joined by "&" when there are exactly three items).
  virtual ReplyText subLevelList(const std::optional<std::string>& item) = 0;
  virtual ReplyText subLevelImages(const std::optional<std::string>& item) = 0;
  // "/dbAccess/GENERIC_GROUP": GenericGroupInfos with item 1 as sent.
  virtual ReplyText genericBacklist(const std::optional<std::string>& item) = 0;
  virtual ReplyText genericList(const std::optional<std::string>& item) = 0;
  virtual ReplyText genericImages(bool back, const std::optional<std::string>& key) = 0;
  // "/dbAccess/PICT_HISTORY" and "/dbAccess/PICT_RECENT": PictGroupGenericHistoryInfos with the
  // picture use the whole path reports (pictureUse) and with the whole path.
  virtual void historyImportData(const std::string& path) = 0;
  virtual ReplyText historyImages(const std::string& path) = 0;
};

// Catalogue synchronisation routes (sync/, download/): the operations of the
// service's Downloader and of TemplateInfos that routes call.
class SyncRoutes {
 public:
  virtual ~SyncRoutes() = default;
  // "/dbAccess/CHK_DB": 1 when the server has a newer catalogue version.
  virtual int isDownLoadData() = 0;
  // "/dbAccess/UPDATE_DB": starts a check pass on a worker thread; the
  // update pass follows by itself.
  virtual void chk_update_tables() = 0;
  virtual int64_t getDownLoadCount() = 0;
  virtual void initArr() = 0;
  virtual void setSoziDownLoadType(int type) = 0;
  virtual void startSozaiDownLoad(const std::string& value, const std::string& fId) = 0;
  virtual int64_t getSoziDownLoadCount() = 0;
  // "/dbAccess/TEMPLATE_DOWNLOAD": the @-part of the decoded path (absent when decoding failed).
  virtual void startTemplateDownLoad(const std::optional<std::string>& atPart) = 0;
  // "/dbAccess/TEMPLATE_LIST" and "/dbAccess/TEMPLATE_DATA": the @-part of the
  // decoded path; the list of its part number, the file it names.
  virtual ReplyText templateList(const std::optional<std::string>& atPart) = 0;
  virtual ReplyText templateData(const std::optional<std::string>& atPart) = 0;
};

// Print and save intake (print/). The intake calls run on the connection
// queue; the take* calls also run there, right after the reply is queued, and
// return the work to run on the main loop with what the request handed over.
class PrintRoutes {
 public:
  virtual ~PrintRoutes() = default;
  // "/print/init": start a print job from the body's size and copy fields.
  // `request` is what a panel would be put up for had this request asked for
  // one: a job any of whose parts the no-panel modes may not act for is
  // printed only by the person's own answer.
  virtual void printInit(const std::string& body, const PanelRequest& request) = 0;
  // "/print/add": add the page image the body carries (the dispatcher has
  // checked that the body holds "img="); `request` as for printInit.
  virtual void printAdd(const std::string& body, const PanelRequest& request) = 0;
  // "/savets/save": keep the project file's name (from `path`) and bytes
  // (taken over, not copied). False when `path` names no file: nothing is
  // kept, and no save may follow.
  virtual bool keepSaveFile(const std::string& path, std::string body) = 0;
  // After a "/print/end" reply: the print run (startPrint) for the main
  // loop, its panel put up for `request`.
  virtual std::function<void()> takePrintRun(const PanelRequest& request) = 0;
  // After a "/savets/save" reply: the save (saveTsFile) for the main loop,
  // its panel put up for `request`.
  virtual std::function<void()> takeSave(const PanelRequest& request) = 0;
};

}  // namespace tessavo
