// The request dispatcher.
//
// Dispatcher is the one place that knows the service's endpoints. The
// connection gives it each request's path (recvUriData) and, for a non-empty
// body, the body with that request's path (recvBodyData); the dispatcher runs
// the route's handler, keeps its reply text and returns the result code that
// decides the reply.
//
// recvUriData, recvBodyData, getResponseString and scheduleAfterReply run on
// the connection queue, one call at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "http/access_policy.h"
#include "http/request_source.h"
#include "platform/limit_log.h"
#include "platform/main_loop.h"
#include "route/route_handlers.h"

namespace tessavo {

// Result codes of the dispatcher.
namespace result_code {
inline constexpr int64_t kNone = -1;
inline constexpr int64_t kPrintInit = 1;
inline constexpr int64_t kPrintAdd = 2;
inline constexpr int64_t kPrintEnd = 3;
inline constexpr int64_t kSave = 4;
inline constexpr int64_t kDbUrl = 10;
inline constexpr int64_t kSvgData = 11;
inline constexpr int64_t kCheckDb = 12;
inline constexpr int64_t kUpdateDb = 13;
inline constexpr int64_t kList = 14;
inline constexpr int64_t kSearch = 16;
inline constexpr int64_t kDetail = 17;
inline constexpr int64_t kRecent = 18;
inline constexpr int64_t kTopGroup = 20;
inline constexpr int64_t kSubGroup = 21;
inline constexpr int64_t kGenericGroup = 22;
inline constexpr int64_t kSozaiDownload = 23;
inline constexpr int64_t kTemplateList = 30;
inline constexpr int64_t kTemplateData = 31;
inline constexpr int64_t kTemplateDownload = 32;
inline constexpr int64_t kLog = 40;
inline constexpr int64_t kPictHistory = 41;
inline constexpr int64_t kPictRecent = 42;
inline constexpr int64_t kUpdateStatus = 53;
inline constexpr int64_t kSozaiStatus = 63;
// A "/savets/save" request whose path names no file: nothing is kept or
// saved, and the reply says so (kNoFileNameReply).
inline constexpr int64_t kSaveWithoutName = 5;
// Not routed: the request is refused before any handler runs (403, closed).
inline constexpr int64_t kRefused = -2;
}  // namespace result_code

// What the reply body of a result code is.
enum class ReplyBodyKind { kReplyText, kZero, kNoFileName, kEmpty };

// The reply to a save request whose path names no file.
inline constexpr std::string_view kNoFileNameReply = "NO_FILE_NAME";

// The reply table: codes 10, 11, 12, 13, 14, 16, 17, 18, 20, 21, 22, 30, 31,
// 42, 53 and 63 send the reply text, 1 sends "0", every other code nothing.
ReplyBodyKind replyBodyKind(int64_t code);

// The reply body for `code` given the current reply text: a view into
// `responseString` (or a fixed text), valid while `responseString` is
// unchanged, so the reply builder copies the text once, straight into the
// reply. A temporary reply text would leave the view dangling.
std::string_view replyBody(int64_t code, const ReplyText& responseString);
std::string_view replyBody(int64_t code, ReplyText&& responseString) = delete;

class Dispatcher {
 public:
  // A dispatcher with no handlers attached whose print runs and saves run
  // on `mainLoop` (which must outlive it).
  explicit Dispatcher(MainLoop& mainLoop) : mainLoop_(mainLoop) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Attaches the modules that answer the routes. The dispatcher does not own
  // them; they must outlive it. Call before the server starts.
  void setCatalogueRoutes(CatalogueRoutes* routes) { catalogue_ = routes; }
  void setPictureRoutes(PictureRoutes* routes) { pictures_ = routes; }
  void setSyncRoutes(SyncRoutes* routes) { sync_ = routes; }
  void setPrintRoutes(PrintRoutes* routes) { print_ = routes; }
  // Who is answered and for whom the no-panel modes act (default: everyone,
  // as with no settings). Call before the server starts.
  void setAccessPolicy(AccessPolicy policy) { policy_ = std::move(policy); }

  // Routes `path` (the request target as sent) of a request from `source`
  // and returns its result code; kRefused, with a log line (at most one a
  // second, LimitLog) and no handler run, when the policy refuses the
  // request's Host.
  int64_t recvUriData(const std::string& path, const RequestSource& source = RequestSource::thisComputer());

  // Whether the body intake does anything with the body of a request for
  // `path` ("/print/init", "/print/add", "/savets/save"). The connection
  // keeps only those bodies; others are read and dropped as they arrive.
  static bool keepsBody(const std::string& path);

  // The body intake for a body of at least one byte, with its request's path
  // and source. A body that keepsBody says is not kept comes here empty. The
  // body is moved on to the handler that keeps it, never copied.
  int64_t recvBodyData(std::string body, const std::string& path,
                       const RequestSource& source = RequestSource::thisComputer());

  // Whether the 200 reply to a request from `source` carries
  // "Access-Control-Allow-Origin": with any origin allowed always, else only
  // for a listed origin.
  bool allowsCrossOrigin(const RequestSource& source) const;

  // The current reply text (absent before any route produced one). The
  // reference stays valid until the next recvUriData; connection queue only.
  const ReplyText& getResponseString() const { return responseString_; }
  // Moves the current reply text out, for a reply that writes it as it is
  // (the next route that produces one sets it again); connection queue only.
  ReplyText takeResponseString() { return std::exchange(responseString_, std::nullopt); }

  // Called once the reply for `code` has been queued: code 3 schedules the
  // print run and code 4 the project save on the main loop, each with what
  // its request handed over; their panels are put up for `source` (the
  // no-panel modes act only where the policy trusts it).
  void scheduleAfterReply(int64_t code, const RequestSource& source = RequestSource::thisComputer());

 private:
  // What a panel is put up for on behalf of a request from `source`.
  PanelRequest panelRequest(const RequestSource& source) const;

  MainLoop& mainLoop_;
  ReplyText responseString_;
  AccessPolicy policy_;
  LimitLog refusedHostLog_;  // the 403 lines of refused Host fields
  CatalogueRoutes* catalogue_ = nullptr;
  PictureRoutes* pictures_ = nullptr;
  SyncRoutes* sync_ = nullptr;
  PrintRoutes* print_ = nullptr;
};

}  // namespace tessavo
