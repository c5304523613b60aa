// Consent for the no-panel modes and who the service answers, through a
// running server: requests from another origin, another computer or under
// another Host name meet a cancelled panel or a 403, write nothing, and the
// service answers normal requests as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/dispatcher.h"
#include "platform/main_loop.h"
#include "print/print_service.h"
#include "tests/http/recording_routes.h"
#include "tests/platform/temp_home.h"
#include "tests/print/test_images.h"
#include "tests/support/event_wait.h"
#include "tests/support/http_test_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_server.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpTestClient;

const std::vector<std::string> kEditor = {"http://127.0.0.1:5000"};

// A request with exactly the given fields (no Host unless listed) and body.
std::string rawRequest(const std::string& method, const std::string& target, const std::vector<std::string>& fields,
                       const std::string& body = {}) {
  std::string bytes = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& field : fields) bytes += field + "\r\n";
  if (!body.empty()) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return bytes + "\r\n" + body;
}

struct ConsentCase {
  const char* name;
  bool loopbackOnly;
  std::optional<std::vector<std::string>> allowedOrigins;
  std::vector<std::string> fields;  // of the request under test
  const char* target;               // a save, a print end ("/print/end"), or a catalogue route
  int status;
  std::optional<std::string> allowOrigin;  // the reply's CORS field
  const char* savedFile;                   // the file the save writes, or null: nothing written
  const char* logLine;                     // a line the log holds (its start), or null
};

void PrintTo(const ConsentCase& c, std::ostream* os) { *os << c.name; }

class ConsentServer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.root() + "/out";
    fs::create_directories(folder_);
    EXPECT_TRUE(home_.settings().set(kSettingSavePanel, ("folder:" + folder_)).ok());
    EXPECT_TRUE(home_.settings().set(kSettingPrintPanel, "confirm").ok());
    EXPECT_TRUE(
        home_.settings().set(kSettingPrinter, "ipp://127.0.0.1:1/ipp/print").ok());  // nothing listens on port 1
    log_.emplace();
    dispatcher_.setPrintRoutes(&service_);
    dispatcher_.setCatalogueRoutes(&catalogue_);
  }
  void TearDown() override {
    server_.reset();
    log_.reset();
  }
  void start(bool loopbackOnly, std::optional<std::vector<std::string>> origins) {
    AccessPolicy policy;
    policy.loopbackOnly = loopbackOnly;
    policy.allowedOrigins = std::move(origins);
    dispatcher_.setAccessPolicy(policy);
    HttpServerOptions options = testing::testServerOptions();
    options.loopbackOnly = loopbackOnly;
    server_ = std::make_unique<testing::RunningServer>(dispatcher_, options);
    ASSERT_TRUE(server_->started()) << server_->error();
  }
  // An IPv4 client of the IPv6 socket, as the editor is on port 3210 (the
  // IPv4 socket under loopback only, where the IPv6 one takes no IPv4).
  std::unique_ptr<HttpTestClient> connect(bool loopbackOnly) {
    return std::make_unique<HttpTestClient>("127.0.0.1", loopbackOnly ? server_->port() : server_->ipv6Port());
  }
  std::vector<std::string> filesUnderHome() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
      if (entry.path() == *Settings::fileIn(home_.folders())) continue;  // the test's own settings
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), home_.root()).string());
    }
    return names;
  }
  bool logged(const std::string& start) {
    for (const auto& line : log_->lines()) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }

  testing::TempHome home_;
  std::string folder_;
  PrintService service_{home_.settings(), home_.mainLoop()};
  testing::RecordingRoutes catalogue_;
  Dispatcher dispatcher_{home_.mainLoop()};
  std::unique_ptr<testing::RunningServer> server_;
  std::optional<testing::LogCapture> log_;  // from SetUp to TearDown
};

class Consent : public ConsentServer, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(Consent, RequestIsServedOrRefusedAndTheServiceGoesOn) {
  const ConsentCase& c = GetParam();
  start(c.loopbackOnly, c.allowedOrigins);
  const std::string target = c.target;
  const bool print = target == "/print/end";
  const bool save = target.rfind("/savets/save", 0) == 0;
  if (print) {  // a page of a job from this computer
    ASSERT_EQ(dispatcher_.recvBodyData("width=100&height=148&printCopies=1", "/print/init"), result_code::kPrintInit);
    ASSERT_EQ(dispatcher_.recvBodyData(testing::addPageBody(testing::patternImage(20, 20)), "/print/add"),
              result_code::kPrintAdd);
  }
  auto client = connect(c.loopbackOnly);
  auto reply = client->roundTrip(rawRequest(save || print ? "POST" : "GET", target, c.fields,
                                            save    ? "project bytes"
                                            : print ? "x"
                                                    : ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, c.status) << reply->raw;
  EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), c.allowOrigin) << reply->raw;
  if (c.status == 403) {
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->waitClosed());
    EXPECT_TRUE(catalogue_.calls().empty()) << "no handler runs for a refused request";
  }
  // A normal request of the editor is answered as ever. Its reply also shows
  // that the work the request under test scheduled has been posted: both
  // run on the one connection queue.
  auto normal = connect(c.loopbackOnly);
  auto answer = normal->roundTrip(
      rawRequest("GET", "/dbAccess/DB_URL", {"Host: localhost:3210", "Origin: http://127.0.0.1:5000"}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "/data/folder");
  EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*");
  home_.mainLoop().runPending();

  if (c.savedFile) {
    EXPECT_EQ(filesUnderHome(), std::vector<std::string>{std::string("out/") + c.savedFile});
  } else {
    EXPECT_TRUE(filesUnderHome().empty()) << ::testing::PrintToString(filesUnderHome());
  }
  if (print && c.status == 200 && c.logLine) {
    // The panel counted as cancelled: no page went towards a printer, and the
    // job keeps its page for a later run.
    EXPECT_FALSE(logged("Got an error from PMSessionGetCurrentPrinter"));
    EXPECT_EQ(service_.jobForTest().pages.size(), 1u);
    EXPECT_EQ(service_.jobForTest().printIndex, 0u);
  }
  if (c.logLine) {
    EXPECT_TRUE(logged(c.logLine)) << ::testing::PrintToString(log_->lines());
  }
}

constexpr const char* kSaveDotfile = "/savets/save?name=.bashrc";

INSTANTIATE_TEST_SUITE_P(
    Cases, Consent,
    ::testing::Values(
        // With the defaults, any origin on this computer: as the editor is served.
        ConsentCase{"AnyOriginSavesWithTheDefaults",
                    false,
                    std::nullopt,
                    {"Host: localhost:3210", "Origin: http://elsewhere.example"},
                    "/savets/save?name=card.tsv",
                    200,
                    "*",
                    "card.tsv",
                    nullptr},
        ConsentCase{"ListedOriginSaves",
                    false,
                    kEditor,
                    {"Host: localhost:3210", "Origin: http://127.0.0.1:5000"},
                    "/savets/save?name=card.tsv",
                    200,
                    "*",
                    "card.tsv",
                    nullptr},
        ConsentCase{"UnlistedOriginMeetsACancelledSavePanel",
                    false,
                    kEditor,
                    {"Host: localhost:3210", "Origin: http://evil.example"},
                    kSaveDotfile,
                    200,
                    std::nullopt,
                    nullptr,
                    "save_panel=folder:"},
        ConsentCase{"NoOriginWhereOriginsAreListedMeetsACancelledSavePanel",
                    false,
                    kEditor,
                    {"Host: localhost:3210"},
                    kSaveDotfile,
                    200,
                    std::nullopt,
                    nullptr,
                    "Cancel button was pressed."},
        ConsentCase{"UnlistedOriginMeetsACancelledPrintPanel",
                    false,
                    kEditor,
                    {"Host: localhost:3210", "Origin: http://evil.example"},
                    "/print/end",
                    200,
                    std::nullopt,
                    nullptr,
                    "print_panel=confirm not used for the request from peer ::ffff:127.0.0.1 with origin "
                    "\"http://evil.example\" (origin not in allowed_origins)"},
        ConsentCase{"LoopbackNamesAreServedUnderLoopback",
                    true,
                    std::nullopt,
                    {"Host: [::1]:3210"},
                    "/savets/save?name=card.tsv",
                    200,
                    "*",
                    "card.tsv",
                    nullptr},
        ConsentCase{"ForeignHostUnderLoopbackIsRefusedBeforeRouting",
                    true,
                    std::nullopt,
                    {"Host: rebound.evil.example:3210", "Origin: http://rebound.evil.example:3210"},
                    "/dbAccess/DB_URL",
                    403,
                    std::nullopt,
                    nullptr,
                    "Request refused (403): Host \"rebound.evil"},
        ConsentCase{"ForeignHostUnderLoopbackSavesNothing",
                    true,
                    std::nullopt,
                    {"Host: 127.0.0.1.nip.io"},
                    kSaveDotfile,
                    403,
                    std::nullopt,
                    nullptr,
                    "Request refused (403)"},
        ConsentCase{"MissingHostUnderLoopbackIsRefused",
                    true,
                    std::nullopt,
                    {},
                    "/dbAccess/DB_URL",
                    403,
                    std::nullopt,
                    nullptr,
                    "Request refused (403): Host \"\""}),
    [](const ::testing::TestParamInfo<ConsentCase>& info) { return std::string(info.param.name); });

// The peer of another computer cannot be made on loopback alone: the
// dispatcher is driven as the connection drives it, with such a peer.
TEST_F(Consent, PeerOfAnotherComputerMeetsCancelledPanels) {
  const RequestSource remote{asio::ip::make_address("::ffff:192.0.2.7"), std::string("http://127.0.0.1:5000"),
                             std::string("localhost:3210")};
  ASSERT_EQ(dispatcher_.recvBodyData("bytes", kSaveDotfile, remote), result_code::kSave);
  dispatcher_.scheduleAfterReply(result_code::kSave, remote);
  dispatcher_.recvBodyData("width=100&height=148&printCopies=1", "/print/init", remote);
  dispatcher_.recvBodyData(testing::addPageBody(testing::patternImage(20, 20)), "/print/add", remote);
  ASSERT_EQ(dispatcher_.recvBodyData("x", "/print/end", remote), result_code::kPrintEnd);
  dispatcher_.scheduleAfterReply(result_code::kPrintEnd, remote);
  home_.mainLoop().runPending();
  EXPECT_TRUE(filesUnderHome().empty());
  EXPECT_TRUE(logged("save_panel=folder:" + folder_ +
                     " not used for the request from peer ::ffff:192.0.2.7 with origin \"http://127.0.0.1:5000\" "
                     "(not from this computer); the panel counts as cancelled"));
  EXPECT_TRUE(logged("Cancel button was pressed."));
  EXPECT_TRUE(logged("print_panel=confirm not used for the request from peer ::ffff:192.0.2.7"));
  EXPECT_FALSE(logged("Got an error from PMSessionGetCurrentPrinter"));
}

// A print job whose start or pages came from a request the no-panel modes
// may not act for is not printed by "confirm", though its "/print/end" is
// trusted: consent covers every page of the job.
struct JobPart {
  const char* path;  // "/print/init" or "/print/add"
  const RequestSource* source;
};

struct JobCase {
  const char* name;
  std::vector<JobPart> parts;  // then a "/print/end" from this computer
  const char* refusedLine;     // the cancelled panel's log line, or null: printed
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

const RequestSource kEditorHere{asio::ip::make_address("::ffff:127.0.0.1"), std::string("http://127.0.0.1:5000"),
                                std::string("localhost:3210")};
const RequestSource kOtherComputer{asio::ip::make_address("::ffff:192.0.2.7"), std::string("http://127.0.0.1:5000"),
                                   std::string("localhost:3210")};
const RequestSource kOtherSite{asio::ip::make_address("::ffff:127.0.0.1"), std::string("http://evil.example"),
                               std::string("localhost:3210")};

class JobConsent : public ConsentServer, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobConsent, ConfirmPrintsOnlyAJobEveryPartOfWhichIsTrusted) {
  const JobCase& c = GetParam();
  AccessPolicy policy;
  policy.allowedOrigins = kEditor;
  dispatcher_.setAccessPolicy(policy);
  for (const JobPart& part : c.parts) {
    const std::string body = std::string(part.path) == "/print/init"
                                 ? "width=100&height=148&printCopies=1"
                                 : testing::addPageBody(testing::patternImage(20, 20));
    dispatcher_.recvBodyData(body, part.path, *part.source);
  }
  ASSERT_EQ(dispatcher_.recvBodyData("x", "/print/end", kEditorHere), result_code::kPrintEnd);
  dispatcher_.scheduleAfterReply(result_code::kPrintEnd, kEditorHere);
  home_.mainLoop().runPending();
  // Nothing listens where the printer is set, so a page sent to it is logged as failing.
  EXPECT_EQ(logged("Got an error from PMSessionGetCurrentPrinter"), c.refusedLine == nullptr)
      << ::testing::PrintToString(log_->lines());
  if (c.refusedLine) {
    EXPECT_TRUE(logged(c.refusedLine)) << ::testing::PrintToString(log_->lines());
    EXPECT_EQ(service_.jobForTest().printIndex, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobConsent,
    ::testing::Values(
        JobCase{"StartFromAnotherComputer",
                {{"/print/init", &kOtherComputer}, {"/print/add", &kEditorHere}},
                "print_panel=confirm not used for the request from peer ::ffff:192.0.2.7 with origin "
                "\"http://127.0.0.1:5000\" (not from this computer, for the start of this print job); the panel "
                "counts as cancelled"},
        JobCase{"PageFromAnotherSite",
                {{"/print/init", &kEditorHere}, {"/print/add", &kOtherSite}, {"/print/add", &kEditorHere}},
                "print_panel=confirm not used for the request from peer ::ffff:127.0.0.1 with origin "
                "\"http://evil.example\" (origin not in allowed_origins, for the pages of this print job); the "
                "panel counts as cancelled"},
        JobCase{"EveryPartFromTheEditor", {{"/print/init", &kEditorHere}, {"/print/add", &kEditorHere}}, nullptr},
        JobCase{"InjectedJobReplacedByTheEditorsOwn",
                {{"/print/init", &kOtherSite},
                 {"/print/add", &kOtherSite},
                 {"/print/init", &kEditorHere},
                 {"/print/add", &kEditorHere}},
                nullptr}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

// A crowd of requests under a foreign Host name logs one refusal line, not one each.
TEST_F(Consent, RefusedHostLinesAreRateLimited) {
  AccessPolicy policy;
  policy.loopbackOnly = true;
  dispatcher_.setAccessPolicy(policy);
  const RequestSource rebound{asio::ip::make_address("127.0.0.1"), std::nullopt, std::string("rebound.example")};
  for (int i = 0; i < 200; ++i) ASSERT_EQ(dispatcher_.recvUriData("/dbAccess/DB_URL", rebound), result_code::kRefused);
  size_t lines = 0;
  for (const auto& line : log_->lines()) lines += line.rfind("Request refused (403)", 0) == 0;
  EXPECT_EQ(lines, 1u) << ::testing::PrintToString(log_->lines());
}

// The inodes of this process's sockets ("socket:[N]" links in /proc/self/fd).
std::set<std::string> ownSocketInodes() {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (!linkError && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// The local addresses of this process's listening sockets on `port`, from
// /proc/net/tcp and tcp6 (other tests' sockets in the same network namespace
// may listen on the same port number in the other family).
std::vector<std::string> listeningAddresses(uint16_t port) {
  const std::set<std::string> own = ownSocketInodes();
  std::vector<std::string> found;
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex && own.count(inode) != 0) {
        found.push_back(local.substr(0, local.size() - 5));
      }
    }
  }
  return found;
}

// Waits until this process listens on `port` at `expected` alone, at most
// kEventWait: the kernel's tables are read in pieces, and a read while
// other tests open and close sockets may miss a line.
bool listensAt(uint16_t port, const std::vector<std::string>& expected) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  while (listeningAddresses(port) != expected) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(Consent, LoopbackOnlyListensOnTheLoopbackAddressesAlone) {
  start(true, std::nullopt);
  // 127.0.0.1 and ::1 as the kernel writes them (little-endian words).
  EXPECT_TRUE(listensAt(server_->port(), {"0100007F"}))
      << ::testing::PrintToString(listeningAddresses(server_->port()));
  const std::vector<std::string> v6Loopback{"00000000000000000000000001000000"};
  EXPECT_TRUE(listensAt(server_->ipv6Port(), v6Loopback))
      << ::testing::PrintToString(listeningAddresses(server_->ipv6Port()));
  HttpTestClient v6("::1", server_->ipv6Port());
  auto reply = v6.roundTrip(rawRequest("GET", "/dbAccess/DB_URL", {"Host: [::1]:3210"}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

}  // namespace
}  // namespace tessavo
