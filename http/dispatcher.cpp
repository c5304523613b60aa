#include "http/dispatcher.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "platform/log.h"
#include "platform/main_loop.h"
#include "route/path_pieces.h"

namespace tessavo {
namespace {

bool contains(const std::string& path, const char* text) { return path.find(text) != std::string::npos; }

std::string progressText(int64_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "V=%" PRId64 "&M=100", count);
  return text;
}

// Item `index` of the @-part of `path`, as sent; absent when missing.
std::optional<std::string> itemAt(const std::string& path, size_t index) {
  auto part = atPart(path);
  if (!part) return std::nullopt;
  auto items = pathItems(*part);
  if (index >= items.size()) return std::nullopt;
  return items[index];
}

}  // namespace

ReplyBodyKind replyBodyKind(int64_t code) {
  switch (code) {
    case result_code::kDbUrl:
    case result_code::kSvgData:
    case result_code::kCheckDb:
    case result_code::kUpdateDb:
    case result_code::kList:
    case result_code::kSearch:
    case result_code::kDetail:
    case result_code::kRecent:
    case result_code::kTopGroup:
    case result_code::kSubGroup:
    case result_code::kGenericGroup:
    case result_code::kTemplateList:
    case result_code::kTemplateData:
    case result_code::kPictRecent:
    case result_code::kUpdateStatus:
    case result_code::kSozaiStatus:
      return ReplyBodyKind::kReplyText;
    case result_code::kPrintInit:
      return ReplyBodyKind::kZero;
    default:
      return ReplyBodyKind::kEmpty;
  }
}

std::string_view replyBody(int64_t code, const ReplyText& responseString) {
  switch (replyBodyKind(code)) {
    case ReplyBodyKind::kReplyText:
      return responseString ? std::string_view(*responseString) : std::string_view();
    case ReplyBodyKind::kZero:
      return "0";
    case ReplyBodyKind::kEmpty:
      break;
  }
  return {};
}

tsPrint& tsPrint::shareInstance() {
  static tsPrint* instance = new tsPrint();  // lives to the end of the process
  return *instance;
}

int64_t tsPrint::recvUriData(const std::string& path, const RequestSource& source) {
  using namespace result_code;
  if (!policy_.hostAllowed(source.host)) {
    logFormat("Request refused (403): Host \"%s\" from %s is not this computer's loopback name (listen=loopback)",
              source.host ? source.host->c_str() : "", describeSource(source).c_str());
    return kRefused;
  }
  if (path == "/dbAccess/DB_URL") {
    responseString_ = catalogue_ ? catalogue_->getDataFolder() : std::nullopt;
    if (catalogue_) catalogue_->createTableData();
    return kDbUrl;
  }
  if (contains(path, "/dbAccess/SVG_DATA")) {
    responseString_ = catalogue_ ? catalogue_->getSVG(path) : std::nullopt;
    return kSvgData;
  }
  if (path == "/dbAccess/CHK_DB") {
    responseString_ = checkDb();
    return kCheckDb;
  }
  if (path == "/dbAccess/UPDATE_DB") {
    if (sync_) {
      sync_->chk_update_tables();
      responseString_ = "0";
    } else {
      responseString_ = std::nullopt;
    }
    return kUpdateDb;
  }
  if (path == "/dbAccess/UPDATE_STATUS_DB") {
    responseString_ = sync_ ? ReplyText(progressText(sync_->getDownLoadCount())) : std::nullopt;
    return kUpdateStatus;
  }
  if (contains(path, "/dbAccess/LIST")) {
    responseString_ = catalogue_ ? catalogue_->list(contains(path, "&P")) : std::nullopt;
    return kList;
  }
  if (contains(path, "/dbAccess/SEARCH")) {
    responseString_ = catalogue_ ? catalogue_->srch(path) : std::nullopt;
    return kSearch;
  }
  if (contains(path, "/dbAccess/DETAIL")) {
    responseString_ = catalogue_ ? catalogue_->getDetail(path) : std::nullopt;
    return kDetail;
  }
  if (contains(path, "/dbAccess/RECENT")) {
    responseString_ = catalogue_ ? catalogue_->getRecent(path) : std::nullopt;
    return kRecent;
  }
  if (contains(path, "/dbAccess/TOP_GROUP")) {
    responseString_ = pictureGroup(kTopGroup, path);
    return kTopGroup;
  }
  if (contains(path, "/dbAccess/SUB_GROUP")) {
    responseString_ = pictureGroup(kSubGroup, path);
    return kSubGroup;
  }
  if (contains(path, "/dbAccess/GENERIC_GROUP")) {
    responseString_ = pictureGroup(kGenericGroup, path);
    return kGenericGroup;
  }
  if (contains(path, "/dbAccess/SOZAI_DOWNLOAD")) {
    sozaiDownload(path);
    return kSozaiDownload;
  }
  if (contains(path, "/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD")) {
    responseString_ = sync_ ? ReplyText(progressText(sync_->getSoziDownLoadCount())) : std::nullopt;
    return kSozaiStatus;
  }
  if (contains(path, "/dbAccess/TEMPLATE_LIST")) {
    auto decoded = percentDecode(path);
    responseString_ = sync_ ? sync_->templateList(decoded ? atPart(*decoded) : std::nullopt) : std::nullopt;
    return kTemplateList;
  }
  if (contains(path, "/dbAccess/TEMPLATE_DATA")) {
    auto decoded = percentDecode(path);
    responseString_ = sync_ ? sync_->templateData(decoded ? atPart(*decoded) : std::nullopt) : std::nullopt;
    return kTemplateData;
  }
  if (contains(path, "/dbAccess/TEMPLATE_DOWNLOAD")) {
    if (sync_) {
      auto decoded = percentDecode(path);
      sync_->setSoziDownLoadType(99);
      sync_->initArr();
      sync_->startTemplateDownLoad(decoded ? atPart(*decoded) : std::nullopt);
    }
    return kTemplateDownload;
  }
  if (contains(path, "/dbAccess/LOG")) {
    if (catalogue_) catalogue_->setLog(path);
    return kLog;
  }
  if (contains(path, "/dbAccess/PICT_HISTORY")) {
    if (pictures_) pictures_->historyImportData(path);
    return kPictHistory;
  }
  if (contains(path, "/dbAccess/PICT_RECENT")) {
    responseString_ = pictures_ ? pictures_->historyImages(path) : std::nullopt;
    return kPictRecent;
  }
  return kNone;
}

ReplyText tsPrint::checkDb() {
  if (sync_ && sync_->isDownLoadData() == 1) return std::string("1");
  if (catalogue_ && catalogue_->isColumnTable("paper_infos", "jan_code")) return std::string("1");
  return std::string("0");
}

ReplyText tsPrint::pictureGroup(int64_t route, const std::string& path) {
  if (!pictures_) return std::nullopt;
  if (route == result_code::kTopGroup) {
    auto item = itemAt(path, 1);
    auto decoded = item ? percentDecode(*item) : std::nullopt;
    return contains(path, "list") ? pictures_->topLevelList(decoded) : pictures_->topLevelImages(decoded);
  }
  if (route == result_code::kSubGroup) {
    if (contains(path, "list")) return pictures_->subLevelList(itemAt(path, 1));
    auto part = atPart(path);
    auto items = part ? pathItems(*part) : std::vector<std::string>{};
    if (items.size() == 3) return pictures_->subLevelImages(items[1] + "&" + items[2]);
    return pictures_->subLevelImages(itemAt(path, 1));
  }
  // Generic material groups: the first keyword found anywhere in the path decides.
  if (contains(path, "backlist")) return pictures_->genericBacklist(itemAt(path, 1));
  if (contains(path, "backimages")) return pictures_->genericImages(true, itemAt(path, 1));
  if (contains(path, "list") || contains(path, "list2")) return pictures_->genericList(itemAt(path, 1));
  if (contains(path, "images") || contains(path, "pictImages2")) return pictures_->genericImages(false, itemAt(path, 1));
  // No keyword: nothing to list. The reply is empty rather than the text of
  // an earlier request.
  logLine("GENERIC_GROUP request without list or images keyword");
  return std::nullopt;
}

void tsPrint::sozaiDownload(const std::string& path) {
  if (!sync_) return;
  sync_->initArr();
  auto decoded = percentDecode(path);
  auto a = decoded ? itemValueAt(*decoded, 0) : std::nullopt;
  auto b = decoded ? itemValueAt(*decoded, 1) : std::nullopt;
  auto c = decoded ? itemValueAt(*decoded, 2) : std::nullopt;
  if (!a) return;
  const bool needsC = *a == "1" || *a == "2" || *a == "3";
  if ((needsC && !c) || (*a == "2" && !b)) {
    logLine("SOZAI_DOWNLOAD request lacks its arguments; nothing started");
    return;
  }
  if (*a == "0") {
    sync_->setSoziDownLoadType(0);
    sync_->startSozaiDownLoad("", "");
  } else if (*a == "1") {
    sync_->setSoziDownLoadType(1);
    sync_->startSozaiDownLoad("", *c);
  } else if (*a == "2") {
    sync_->setSoziDownLoadType(2);
    sync_->startSozaiDownLoad(*b, *c);
  } else if (*a == "3") {
    sync_->setSoziDownLoadType(3);
    sync_->startSozaiDownLoad("", *c);
  }
}

bool tsPrint::keepsBody(const std::string& path) {
  return path == "/print/init" || path == "/print/add" || contains(path, "/savets/save");
}

int64_t tsPrint::recvBodyData(std::string body, const std::string& path, const RequestSource& /*source*/) {
  using namespace result_code;
  if (path == "/print/init") {
    if (print_) print_->printInit(body);
    return kPrintInit;
  }
  if (path == "/print/add") {
    if (body.find("img=") == std::string::npos) return kNone;
    if (print_) print_->printAdd(body);
    return kPrintAdd;
  }
  if (path == "/print/end") return kPrintEnd;
  if (contains(path, "/savets/save")) {
    if (print_) print_->keepSaveFile(path, std::move(body));
    return kSave;
  }
  return kNone;
}

bool tsPrint::allowsCrossOrigin(const RequestSource& source) const { return policy_.originAllowed(source.origin); }

void tsPrint::scheduleAfterReply(int64_t code, const RequestSource& source) {
  if (!print_ || (code != result_code::kPrintEnd && code != result_code::kSave)) return;
  const PanelRequest request{policy_.unseenActionRefusal(source), describeSource(source)};
  std::function<void()> work;
  if (code == result_code::kPrintEnd) work = print_->takePrintRun(request);
  if (code == result_code::kSave) work = print_->takeSave(request);
  if (work) MainLoop::shared().post(std::move(work));
}

}  // namespace tessavo
