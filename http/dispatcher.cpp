#include "http/dispatcher.h"

#include <cassert>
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

// The modules that answer the routes; any of them may be missing (not attached).
struct Handlers {
  CatalogueRoutes* catalogue;
  PictureRoutes* pictures;
  SyncRoutes* sync;
};

// How a route tests the request path: equal to its text, or holding it anywhere (case-sensitive).
enum class PathTest { kEquals, kContains };

// The piece of the path a route's handler is given.
enum class Argument {
  kNothing,
  kWholePath,      // the path as sent
  kDecodedPath,    // the percent-decoded path; absent when decoding failed
  kDecodedAtPart,  // the @-part of the decoded path; absent when decoding failed or no "@"
};

// A route's handler: the reply text it produces (only kept for a code that
// sends the reply text); absent when its module is not attached.
using RouteHandler = ReplyText (*)(const Handlers& modules, const std::optional<std::string>& argument);

struct Route {
  PathTest test;
  const char* text;
  int64_t code;
  Argument argument;
  RouteHandler handler;
};

std::optional<std::string> routeArgument(Argument argument, const std::string& path) {
  switch (argument) {
    case Argument::kNothing:
      return std::nullopt;
    case Argument::kWholePath:
      return path;
    case Argument::kDecodedPath:
      return percentDecode(path);
    case Argument::kDecodedAtPart: {
      auto decoded = percentDecode(path);
      return decoded ? atPart(*decoded) : std::nullopt;
    }
  }
  return std::nullopt;
}

// "/dbAccess/CHK_DB": "1" when the server has a newer catalogue or the local one lacks the product codes.
ReplyText checkDb(const Handlers& h, const std::optional<std::string>&) {
  if (h.sync && h.sync->isDownLoadData() == 1) return std::string("1");
  if (h.catalogue && h.catalogue->lacksProductCodes()) return std::string("1");
  return std::string("0");
}

// "/dbAccess/TOP_GROUP": item 1, percent-decoded; "list" in the path lists, else images.
ReplyText topGroup(const Handlers& h, const std::optional<std::string>& path) {
  assert(path && "a whole-path route is given the path");
  if (!h.pictures) return std::nullopt;
  auto item = itemAt(*path, 1);
  auto decoded = item ? percentDecode(*item) : std::nullopt;
  return contains(*path, "list") ? h.pictures->topLevelList(decoded) : h.pictures->topLevelImages(decoded);
}

// "/dbAccess/SUB_GROUP": item 1 as sent; images of exactly three items get items 1 and 2
// joined by "&" (a value that held one "&").
ReplyText subGroup(const Handlers& h, const std::optional<std::string>& path) {
  assert(path && "a whole-path route is given the path");
  if (!h.pictures) return std::nullopt;
  if (contains(*path, "list")) return h.pictures->subLevelList(itemAt(*path, 1));
  auto part = atPart(*path);
  auto items = part ? pathItems(*part) : std::vector<std::string>{};
  if (items.size() == 3) return h.pictures->subLevelImages(items[1] + "&" + items[2]);
  return h.pictures->subLevelImages(itemAt(*path, 1));
}

// "/dbAccess/GENERIC_GROUP": item 1 as sent; the first keyword found anywhere in the path decides.
ReplyText genericGroup(const Handlers& h, const std::optional<std::string>& path) {
  assert(path && "a whole-path route is given the path");
  if (!h.pictures) return std::nullopt;
  const std::string& p = *path;
  if (contains(p, "backlist")) return h.pictures->genericBacklist(itemAt(p, 1));
  if (contains(p, "backimages")) return h.pictures->genericImages(true, itemAt(p, 1));
  if (contains(p, "list") || contains(p, "list2")) return h.pictures->genericList(itemAt(p, 1));
  if (contains(p, "images") || contains(p, "pictImages2")) return h.pictures->genericImages(false, itemAt(p, 1));
  // No keyword: nothing to list. The reply is empty rather than the text of
  // an earlier request.
  logLine("GENERIC_GROUP request without list or images keyword");
  return std::nullopt;
}

// "/dbAccess/SOZAI_DOWNLOAD": the download type is the value of item 0 of the
// decoded path's @-part; the folder name (type 2) and the feed id the values
// of items 1 and 2.
ReplyText materialDownload(const Handlers& h, const std::optional<std::string>& decoded) {
  if (!h.sync) return std::nullopt;
  h.sync->initArr();
  auto type = decoded ? itemValueAt(*decoded, 0) : std::nullopt;
  auto value = decoded ? itemValueAt(*decoded, 1) : std::nullopt;
  auto feedId = decoded ? itemValueAt(*decoded, 2) : std::nullopt;
  if (!type) return std::nullopt;
  const bool needsFeedId = *type == "1" || *type == "2" || *type == "3";
  if ((needsFeedId && !feedId) || (*type == "2" && !value)) {
    logLine("SOZAI_DOWNLOAD request lacks its arguments; nothing started");
    return std::nullopt;
  }
  if (*type == "0") {
    h.sync->setSoziDownLoadType(0);
    h.sync->startSozaiDownLoad("", "");
  } else if (*type == "1" || *type == "3") {
    h.sync->setSoziDownLoadType(*type == "1" ? 1 : 3);
    h.sync->startSozaiDownLoad("", *feedId);
  } else if (*type == "2") {
    h.sync->setSoziDownLoadType(2);
    h.sync->startSozaiDownLoad(*value, *feedId);
  }
  return std::nullopt;
}

using enum PathTest;
using enum Argument;
using namespace result_code;

// The routes, tested in this order; the first that matches runs. The order
// matters where one route's text holds another's: every path that starts
// with "/dbAccess/LIST_P" is a "/dbAccess/LIST" request, and
// "/dbAccess/SVG_DATA" is tested before the routes that compare whole paths.
constexpr Route kRoutes[] = {
    {kEquals, "/dbAccess/DB_URL", kDbUrl, kNothing,
     [](const Handlers& h, const std::optional<std::string>&) -> ReplyText {
       if (!h.catalogue) return std::nullopt;
       ReplyText folder = h.catalogue->getDataFolder();
       h.catalogue->createTableData();
       return folder;
     }},
    {kContains, "/dbAccess/SVG_DATA", kSvgData, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       return h.catalogue ? h.catalogue->getSVG(*path) : std::nullopt;
     }},
    {kEquals, "/dbAccess/CHK_DB", kCheckDb, kNothing, checkDb},
    {kEquals, "/dbAccess/UPDATE_DB", kUpdateDb, kNothing,
     [](const Handlers& h, const std::optional<std::string>&) -> ReplyText {
       if (!h.sync) return std::nullopt;
       h.sync->chk_update_tables();
       return std::string("0");
     }},
    {kEquals, "/dbAccess/UPDATE_STATUS_DB", kUpdateStatus, kNothing,
     [](const Handlers& h, const std::optional<std::string>&) -> ReplyText {
       return h.sync ? ReplyText(progressText(h.sync->getDownLoadCount())) : std::nullopt;
     }},
    {kContains, "/dbAccess/LIST", kList, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       return h.catalogue ? h.catalogue->list(contains(*path, "&P")) : std::nullopt;
     }},
    {kContains, "/dbAccess/SEARCH", kSearch, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       return h.catalogue ? h.catalogue->srch(*path) : std::nullopt;
     }},
    {kContains, "/dbAccess/DETAIL", kDetail, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       return h.catalogue ? h.catalogue->getDetail(*path) : std::nullopt;
     }},
    {kContains, "/dbAccess/RECENT", kRecent, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       return h.catalogue ? h.catalogue->getRecent(*path) : std::nullopt;
     }},
    {kContains, "/dbAccess/TOP_GROUP", kTopGroup, kWholePath, topGroup},
    {kContains, "/dbAccess/SUB_GROUP", kSubGroup, kWholePath, subGroup},
    {kContains, "/dbAccess/GENERIC_GROUP", kGenericGroup, kWholePath, genericGroup},
    {kContains, "/dbAccess/SOZAI_DOWNLOAD", kSozaiDownload, kDecodedPath, materialDownload},
    {kContains, "/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD", kSozaiStatus, kNothing,
     [](const Handlers& h, const std::optional<std::string>&) -> ReplyText {
       return h.sync ? ReplyText(progressText(h.sync->getSoziDownLoadCount())) : std::nullopt;
     }},
    {kContains, "/dbAccess/TEMPLATE_LIST", kTemplateList, kDecodedAtPart,
     [](const Handlers& h, const std::optional<std::string>& atPart) -> ReplyText {
       return h.sync ? h.sync->templateList(atPart) : std::nullopt;
     }},
    {kContains, "/dbAccess/TEMPLATE_DATA", kTemplateData, kDecodedAtPart,
     [](const Handlers& h, const std::optional<std::string>& atPart) -> ReplyText {
       return h.sync ? h.sync->templateData(atPart) : std::nullopt;
     }},
    {kContains, "/dbAccess/TEMPLATE_DOWNLOAD", kTemplateDownload, kDecodedAtPart,
     [](const Handlers& h, const std::optional<std::string>& atPart) -> ReplyText {
       if (!h.sync) return std::nullopt;
       h.sync->setSoziDownLoadType(99);
       h.sync->initArr();
       h.sync->startTemplateDownLoad(atPart);
       return std::nullopt;
     }},
    {kContains, "/dbAccess/LOG", kLog, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       if (h.catalogue) h.catalogue->setLog(*path);
       return std::nullopt;
     }},
    {kContains, "/dbAccess/PICT_HISTORY", kPictHistory, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       if (h.pictures) h.pictures->historyImportData(*path);
       return std::nullopt;
     }},
    {kContains, "/dbAccess/PICT_RECENT", kPictRecent, kWholePath,
     [](const Handlers& h, const std::optional<std::string>& path) -> ReplyText {
       return h.pictures ? h.pictures->historyImages(*path) : std::nullopt;
     }},
};

// Every route has a path text and a handler.
constexpr bool routesComplete() {
  for (const Route& route : kRoutes) {
    if (route.text == nullptr || route.handler == nullptr) return false;
  }
  return true;
}
static_assert(routesComplete(), "a route without its text or handler");

// The first route whose test holds for `path`; null when none does.
const Route* findRoute(const std::string& path) {
  for (const Route& route : kRoutes) {
    if (route.test == kEquals ? path == route.text : contains(path, route.text)) return &route;
  }
  return nullptr;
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
    case result_code::kSaveWithoutName:
      return ReplyBodyKind::kNoFileName;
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
    case ReplyBodyKind::kNoFileName:
      return kNoFileNameReply;
    case ReplyBodyKind::kEmpty:
      break;
  }
  return {};
}

int64_t Dispatcher::recvUriData(const std::string& path, const RequestSource& source) {
  if (!policy_.hostAllowed(source.host)) {
    refusedHostLog_.line(
        "Request refused (403): Host \"%s\" from %s is not this computer's loopback name (listen=loopback)",
        source.host ? source.host->c_str() : "", describeSource(source).c_str());
    return kRefused;
  }
  const Route* route = findRoute(path);
  if (!route) return kNone;
  const Handlers handlers{catalogue_, pictures_, sync_};
  ReplyText text = route->handler(handlers, routeArgument(route->argument, path));
  // A route that sends no reply text leaves the earlier text as it was.
  if (replyBodyKind(route->code) == ReplyBodyKind::kReplyText) responseString_ = std::move(text);
  return route->code;
}

bool Dispatcher::keepsBody(const std::string& path) {
  return path == "/print/init" || path == "/print/add" || contains(path, "/savets/save");
}

int64_t Dispatcher::recvBodyData(std::string body, const std::string& path, const RequestSource& source) {
  using namespace result_code;
  assert((!body.empty() || !keepsBody(path)) && "a kept body holds at least one byte");
  if (path == "/print/init") {
    if (print_) print_->printInit(body, panelRequest(source));
    return kPrintInit;
  }
  if (path == "/print/add") {
    if (body.find("img=") == std::string::npos) return kNone;
    if (print_) print_->printAdd(body, panelRequest(source));
    return kPrintAdd;
  }
  if (path == "/print/end") return kPrintEnd;
  if (contains(path, "/savets/save")) {
    if (print_ && !print_->keepSaveFile(path, std::move(body))) return kSaveWithoutName;
    return kSave;
  }
  return kNone;
}

PanelRequest Dispatcher::panelRequest(const RequestSource& source) const {
  return PanelRequest{policy_.unseenActionRefusal(source), describeSource(source)};
}

bool Dispatcher::allowsCrossOrigin(const RequestSource& source) const { return policy_.originAllowed(source.origin); }

void Dispatcher::scheduleAfterReply(int64_t code, const RequestSource& source) {
  if (!print_ || (code != result_code::kPrintEnd && code != result_code::kSave)) return;
  const PanelRequest request = panelRequest(source);
  std::function<void()> work;
  if (code == result_code::kPrintEnd) work = print_->takePrintRun(request);
  if (code == result_code::kSave) work = print_->takeSave(request);
  if (work) mainLoop_.post(std::move(work));
}

}  // namespace tessavo
