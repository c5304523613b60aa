// Over real sockets: one in-process server with a recording dispatcher,
// checked byte for byte.
#include "http/http_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http/dispatcher.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "tests/http/connection_fixture.h"
#include "tests/http/recording_routes.h"
#include "tests/support/event_wait.h"
#include "tests/support/http_test_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_server.h"

namespace tessavo {
namespace {

using testing::ConnectionTest;
using ::testing::ElementsAre;
using testing::errorBytes;
using testing::HttpReply;
using testing::HttpTestClient;
using ::testing::IsEmpty;
using testing::okBytes;
using testing::requestBytes;
using V = std::vector<std::string>;

const std::regex kDatePattern(
    "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT");

std::string withFieldLines(int count) {
  std::string request = "GET /dbAccess/CHK_DB HTTP/1.1\r\n";
  for (int i = 0; i < count; ++i) request += "X-Field-" + std::to_string(i) + ": v\r\n";
  return request + "\r\n";
}

TEST_F(ConnectionTest, CheckDbReplyHasExactHeadersAndConnectionStaysOpen) {
  auto client = connect();
  for (int round = 0; round < 2; ++round) {
    auto reply = client->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw, okBytes(*reply, "0"));
    EXPECT_TRUE(std::regex_match(*reply->header("Date"), kDatePattern)) << *reply->header("Date");
    EXPECT_FALSE(reply->header("Content-Type"));
    EXPECT_FALSE(reply->header("Connection"));
  }
}

struct ReplyCase {
  const char* name;
  std::string request;
  std::string body;
  V calls;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTableTest : public ConnectionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTableTest, ResultCodeSelectsTheBody) {
  const ReplyCase& c = GetParam();
  auto client = connect();
  auto reply = client->roundTrip(c.request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, c.body));
  EXPECT_EQ(routes_.calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ReplyTableTest,
    ::testing::Values(
        ReplyCase{"DbUrlSendsReplyText", requestBytes("GET", "/dbAccess/DB_URL"), "/data/folder",
                  V{"getDataFolder", "createTableData"}},
        ReplyCase{"SearchSendsReplyText", requestBytes("GET", "/dbAccess/SEARCH@k=a"), "search",
                  V{"srch(/dbAccess/SEARCH@k=a)"}},
        ReplyCase{"NonAsciiTextIsCountedInBytes", requestBytes("GET", "/dbAccess/GENERIC_GROUP@list&x"),
                  "\xE7\xB4\xA0\xE6\x9D\x90 gr\xC3\xBCn", V{"genericList"}},
        ReplyCase{"LogRouteSendsNothing", requestBytes("GET", "/dbAccess/LOG@a=1"), "", V{"setLog(/dbAccess/LOG@a=1)"}},
        ReplyCase{"UnroutedPathSendsNothing", requestBytes("GET", "/nothing/here"), "", V{}},
        ReplyCase{"PrintInitBodyAnswersZero", requestBytes("POST", "/print/init", {}, "w=100&h=200&c=1"), "0",
                  V{"printInit(w=100&h=200&c=1)"}},
        ReplyCase{"PrintAddWithImageSendsNothing", requestBytes("POST", "/print/add", {}, "img=data:x"), "",
                  V{"printAdd(10)"}},
        ReplyCase{"PrintEndWithoutBodyStartsNoPrintRun", requestBytes("POST", "/print/end", {"Content-Length: 0"}), "",
                  V{}},
        ReplyCase{"BodyForCatalogueRouteIsRoutedThenAnsweredEmpty",
                  requestBytes("POST", "/dbAccess/SEARCH@k=b", {}, "abc"), "", V{"srch(/dbAccess/SEARCH@k=b)"}},
        ReplyCase{"PutBodyGoesToTheIntakeToo", requestBytes("PUT", "/print/init", {}, "w=1"), "0", V{"printInit(w=1)"}},
        ReplyCase{"OptionsIsRoutedLikeAnyOtherMethod", requestBytes("OPTIONS", "/dbAccess/SEARCH@o"), "search",
                  V{"srch(/dbAccess/SEARCH@o)"}},
        ReplyCase{
            "ChunkedBodyIsCheckedButNotHandedOn",
            requestBytes("POST", "/print/init", {"Transfer-Encoding: chunked"},
                         "5\r\nhello\r\n1A;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Footer: 1\r\n\r\n", false),
            "", V{}},
        ReplyCase{
            "ChunkedRoutingStillHappens",
            requestBytes("POST", "/dbAccess/SEARCH@c", {"Transfer-Encoding: CHUNKED"}, "3\r\nabc\r\n0\r\n\r\n", false),
            "", V{"srch(/dbAccess/SEARCH@c)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, HeadReplyAnnouncesTheLengthWithoutTheBody) {
  auto client = connect();
  ASSERT_TRUE(client->send(requestBytes("HEAD", "/dbAccess/DB_URL") +
                           requestBytes("GET", "/dbAccess/DB_URL", {"Connection: close"})));
  ASSERT_TRUE(client->waitClosed());
  const std::string& received = client->unread();
  const size_t second = received.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos) << received;
  EXPECT_THAT(received.substr(0, second), ::testing::EndsWith("Content-Length: 12\r\n\r\n"));
  EXPECT_THAT(received.substr(second), ::testing::EndsWith("Content-Length: 12\r\n\r\n/data/folder"));
}

TEST_F(ConnectionTest, OptionsReplyCarriesOnlyTheCorsOriginField) {
  auto client = connect();
  auto reply = client->roundTrip(requestBytes("OPTIONS", "/print/init", {"Access-Control-Request-Method: POST"}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(reply->header("Access-Control-Allow-Methods"));
  EXPECT_FALSE(reply->header("Access-Control-Allow-Headers"));
}

struct ErrorCase {
  const char* name;
  std::string request;
  std::string statusLine;
  bool closes;
  V calls;
  const char* diagnostic;  // nullptr: none expected
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorReplyTest : public ConnectionTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorReplyTest, AnswersTheErrorAndClosesOnlyFor400) {
  const ErrorCase& c = GetParam();
  setDiagnosticsEnabled(true);
  testing::LogCapture log;
  auto client = connect();
  auto reply = client->roundTrip(c.request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, errorBytes(*reply, c.statusLine, c.closes));
  EXPECT_EQ(routes_.calls(), c.calls);
  if (c.closes) {
    EXPECT_TRUE(client->waitClosed());
  } else {
    auto next = client->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "0");
  }
  const V diagnostics = log.lines();
  setDiagnosticsEnabled(false);
  if (c.diagnostic) {
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_THAT(diagnostics[0],
                ::testing::MatchesRegex(std::string("diag: requestConnection\\[0x[0-9a-f]+\\]: ") + c.diagnostic));
  } else {
    EXPECT_THAT(diagnostics, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReplyTest,
    ::testing::Values(
        ErrorCase{"MalformedRequestLine", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", true, V{},
                  "Malformed request"},
        ErrorCase{"MalformedFieldLine", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request", true,
                  V{}, "Malformed request"},
        ErrorCase{"PostWithoutLengthIsRoutedFirst", "POST /dbAccess/SEARCH@p HTTP/1.1\r\nHost: x\r\n\r\n",
                  "HTTP/1.1 400 Bad Request", true, V{"srch(/dbAccess/SEARCH@p)"},
                  "Method expects request body, but had no specified Content-Length"},
        ErrorCase{"PostWithUnreadableLength", requestBytes("POST", "/print/init", {"Content-Length: 12abc"}),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Unable to parse Content-Length header into a valid number"},
        ErrorCase{"PostWithNegativeLength", requestBytes("POST", "/print/init", {"Content-Length: -1"}),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Unable to parse Content-Length header into a valid number"},
        ErrorCase{"GetWithUnreadableLength", requestBytes("GET", "/", {"Content-Length: five"}),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Unable to parse Content-Length header into a valid number"},
        ErrorCase{"GetWithNonZeroLength", requestBytes("GET", "/dbAccess/SEARCH@g", {"Content-Length: 5"}) + "hello",
                  "HTTP/1.1 400 Bad Request", true, V{"srch(/dbAccess/SEARCH@g)"},
                  "Method not expecting request body had non-zero Content-Length"},
        ErrorCase{"ChunkSizeNotHexadecimal",
                  requestBytes("POST", "/print/init", {"Transfer-Encoding: chunked"}, "zz\r\n", false),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Method expects chunk size, but received something else"},
        ErrorCase{"ChunkDataWithoutCrLf",
                  requestBytes("POST", "/print/init", {"Transfer-Encoding: chunked"}, "3\r\nabcXY", false),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Method expects chunk trailer, but is missing"},
        ErrorCase{"ChunkedGetIsRefusedBeforeItsBodyCanPassAsARequest",
                  requestBytes("GET", "/dbAccess/SEARCH@t", {"Transfer-Encoding: chunked"}, "", false) +
                      requestBytes("GET", "/dbAccess/DB_URL"),
                  "HTTP/1.1 400 Bad Request", true, V{"srch(/dbAccess/SEARCH@t)"},
                  "Method not expecting request body had Transfer-Encoding"},
        ErrorCase{"TransferEncodingOnOptions",
                  requestBytes("OPTIONS", "/print/init", {"Transfer-Encoding: gzip"}, "", false),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Method not expecting request body had Transfer-Encoding"},
        ErrorCase{"ChunkedPostWithLengthToo",
                  requestBytes("POST", "/print/init", {"Transfer-Encoding: chunked", "Content-Length: 3"},
                               "3\r\nw=1\r\n0\r\n\r\n", false),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Request has both Transfer-Encoding and Content-Length"},
        ErrorCase{"OtherCodingOnPutWithLength", requestBytes("PUT", "/print/init", {"Transfer-Encoding: gzip"}, "w=1"),
                  "HTTP/1.1 400 Bad Request", true, V{}, "Request has both Transfer-Encoding and Content-Length"},
        ErrorCase{"OtherVersionGets505AndReadsOn", "GET /dbAccess/SEARCH@v HTTP/2.0\r\n\r\n",
                  "HTTP/1.1 505 HTTP Version Not Supported", false, V{"srch(/dbAccess/SEARCH@v)"}, nullptr},
        ErrorCase{"WebSocketUpgradeGets404",
                  requestBytes("GET", "/socket", {"Upgrade: WebSocket", "Connection: keep-alive, Upgrade"}),
                  "HTTP/1.1 404 Not Found", false, V{}, nullptr},
        ErrorCase{"WebSocketUpgradeAnyCase",
                  requestBytes("GET", "/socket", {"upgrade: websocket", "connection: upgrade"}),
                  "HTTP/1.1 404 Not Found", false, V{}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeepAliveCase {
  const char* name;
  const char* version;
  const char* connectionField;  // nullptr: no field
  bool closes;
};

void PrintTo(const KeepAliveCase& c, std::ostream* os) { *os << c.name; }

class KeepAliveTest : public ConnectionTest, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAliveTest, VersionAndConnectionFieldDecide) {
  const KeepAliveCase& c = GetParam();
  std::string request = std::string("GET /dbAccess/CHK_DB ") + c.version + "\r\n";
  if (c.connectionField) request += std::string("Connection: ") + c.connectionField + "\r\n";
  request += "\r\n";
  auto client = connect();
  auto reply = client->roundTrip(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, "0"));
  if (c.closes) {
    EXPECT_TRUE(client->waitClosed());
    EXPECT_THAT(client->unread(), IsEmpty());
  } else {
    auto next = client->roundTrip(request);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, KeepAliveTest,
                         ::testing::Values(KeepAliveCase{"Http11StaysOpen", "HTTP/1.1", nullptr, false},
                                           KeepAliveCase{"Http11CloseCloses", "HTTP/1.1", "close", true},
                                           KeepAliveCase{"Http11CloseAnyCase", "HTTP/1.1", "Close", true},
                                           KeepAliveCase{"Http11KeepAliveStaysOpen", "HTTP/1.1", "keep-alive", false},
                                           KeepAliveCase{"Http10Closes", "HTTP/1.0", nullptr, true},
                                           KeepAliveCase{"Http10KeepAliveStaysOpen", "HTTP/1.0", "Keep-Alive", false},
                                           KeepAliveCase{"Http10KeepAliveAnyCase", "HTTP/1.0", "KEEP-ALIVE", false},
                                           KeepAliveCase{"Http10CloseCloses", "HTTP/1.0", "close", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, NinetyNineFieldLinesAreServedAndTheHundredthDropsTheRequest) {
  auto served = connect();
  auto reply = served->roundTrip(withFieldLines(99));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");

  auto dropped = connect();
  ASSERT_TRUE(dropped->send(withFieldLines(100)));
  EXPECT_TRUE(dropped->waitClosed());
  EXPECT_THAT(dropped->unread(), IsEmpty());
}

TEST_F(ConnectionTest, LineOf8190BytesIsServedAndOf8191IsDropped) {
  const std::string prefix = "GET /dbAccess/SEARCH@";
  const std::string suffix = " HTTP/1.1\r\n";
  auto lineOf = [&](size_t bytes) { return prefix + std::string(bytes - prefix.size() - suffix.size(), 'q') + suffix; };
  ASSERT_EQ(lineOf(8190).size(), 8190u);

  auto served = connect();
  auto reply = served->roundTrip(lineOf(8190) + "\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "search");

  auto dropped = connect();
  ASSERT_TRUE(dropped->send(lineOf(8191) + "\r\n"));
  EXPECT_TRUE(dropped->waitClosed());
  EXPECT_THAT(dropped->unread(), IsEmpty());

  auto longField = connect();
  ASSERT_TRUE(longField->send("GET / HTTP/1.1\r\nX-Long: " + std::string(8190, 'v') + "\r\n\r\n"));
  EXPECT_TRUE(longField->waitClosed());
  EXPECT_THAT(longField->unread(), IsEmpty());
  EXPECT_EQ(routes_.calls(), V{"srch(" + lineOf(8190).substr(4, 8190 - 4 - suffix.size()) + ")"});
}

TEST_F(ConnectionTest, ChunkSizeLineOf200BytesIsReadAndOf201IsDropped) {
  // The size line's limit counts its CR LF; the extension pads it.
  auto sizeLineOf = [](size_t bytes) { return "1;" + std::string(bytes - 4, 'e') + "\r\n"; };
  ASSERT_EQ(sizeLineOf(200).size(), 200u);
  auto chunkedWith = [](const std::string& sizeLine) {
    return requestBytes("POST", "/print/init", {"Transfer-Encoding: chunked"}, sizeLine + "a\r\n0\r\n\r\n", false);
  };

  auto served = connect();
  auto reply = served->roundTrip(chunkedWith(sizeLineOf(200)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, ""));

  auto dropped = connect();
  ASSERT_TRUE(dropped->send(chunkedWith(sizeLineOf(201))));
  EXPECT_TRUE(dropped->waitClosed());
  EXPECT_THAT(dropped->unread(), IsEmpty());
  expectServerStillAnswers();
}

// A request whose bytes end right after a line's CR, the LF following in a
// later read.
struct SplitLineEndCase {
  const char* name;
  std::string firstPart;  // ends with the CR
  std::string rest;       // begins with the LF
  std::string body;       // of the reply
  V calls;                // what the routes record
};

void PrintTo(const SplitLineEndCase& c, std::ostream* os) { *os << c.name; }

class SplitLineEndTest : public ConnectionTest, public ::testing::WithParamInterface<SplitLineEndCase> {};

TEST_P(SplitLineEndTest, LineWhoseCrAndLfArriveInSeparateReadsIsOneLine) {
  const SplitLineEndCase& c = GetParam();
  auto client = connect();
  // A whole request first: once its reply is here, the server has read the
  // bytes sent with it, up to the CR.
  ASSERT_TRUE(client->send(requestBytes("GET", "/dbAccess/CHK_DB") + c.firstPart));
  auto first = client->readReply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "0");
  // Time for the server to look at the partial line; without it the two
  // parts may just meet in one search.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(client->send(c.rest));
  auto reply = client->readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, c.body));
  EXPECT_EQ(routes_.calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitLineEndTest,
    ::testing::Values(
        SplitLineEndCase{"RequestLine", "GET /dbAccess/SEARCH@a HTTP/1.1\r", "\nHost: x\r\n\r\n", "search",
                         V{"srch(/dbAccess/SEARCH@a)"}},
        SplitLineEndCase{"FieldLine", "GET /dbAccess/SEARCH@a HTTP/1.1\r\nHost: x\r", "\n\r\n", "search",
                         V{"srch(/dbAccess/SEARCH@a)"}},
        SplitLineEndCase{"EndOfHead", "GET /dbAccess/SEARCH@a HTTP/1.1\r\nHost: x\r\n\r", "\n", "search",
                         V{"srch(/dbAccess/SEARCH@a)"}},
        SplitLineEndCase{"ChunkSizeLine", "POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r",
                         "\nab\r\n0\r\n\r\n", "", V{}},
        SplitLineEndCase{"ChunkedBodyEnd",
                         "POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r", "\n", "",
                         V{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, BodyInThreeSegmentsReachesTheIntakeOnceWhole) {
  const std::string body = "width=1000&height=2000&copies=3&x=123456";
  ASSERT_EQ(body.size(), 40u);
  auto client = connect();
  ASSERT_TRUE(client->send("POST /print/init HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + body.substr(0, 7)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(client->send(body.substr(7, 20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_THAT(routes_.calls(), IsEmpty());
  ASSERT_TRUE(client->send(body.substr(27)));
  auto reply = client->readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, "0"));
  EXPECT_EQ(routes_.calls(), V{"printInit(" + body + ")"});
}

TEST_F(ConnectionTest, LargeBodyArrivesWholeAndLargeChunksAreChecked) {
  std::string image = "img=";
  image.resize(3 * 1024 * 1024 + 17, 'p');
  auto client = connect();
  auto reply = client->roundTrip(requestBytes("POST", "/print/add", {}, image));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(routes_.calls(), V{"printAdd(" + std::to_string(image.size()) + ")"});

  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", image.size());
  auto chunked = client->roundTrip(
      requestBytes("POST", "/print/add", {"Transfer-Encoding: chunked"}, size + image + "\r\n0\r\n\r\n", false));
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->raw, okBytes(*chunked, ""));
  EXPECT_EQ(routes_.calls().size(), 1u);
}

TEST_F(ConnectionTest, TooManyChunkFooterLinesDropTheRequest) {
  std::string request = withFieldLines(0);
  request = "POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n";
  for (int i = 0; i < 100; ++i) request += "X-Footer: 1\r\n";
  auto client = connect();
  ASSERT_TRUE(client->send(request + "\r\n"));
  EXPECT_TRUE(client->waitClosed());
  EXPECT_THAT(client->unread(), IsEmpty());
}

TEST_F(ConnectionTest, BodyGoesToTheIntakeWithThePathOfItsOwnRequest) {
  auto printer = connect();
  ASSERT_TRUE(printer->send("POST /print/init HTTP/1.1\r\nContent-Length: 7\r\n\r\nw=1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto other = connect();
  auto searched = other->roundTrip(requestBytes("GET", "/dbAccess/SEARCH@between"));
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->body, "search");
  ASSERT_TRUE(printer->send("&h=2"));
  auto reply = printer->readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");
  EXPECT_EQ(routes_.calls(), (V{"srch(/dbAccess/SEARCH@between)", "printInit(w=1&h=2)"}));
}

TEST_F(ConnectionTest, PrintEndAndSaveStartTheirWorkOnTheMainLoopAfterTheReply) {
  auto client = connect();
  auto ended = client->roundTrip(requestBytes("POST", "/print/end", {}, "x"));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->body, "");
  auto saved = client->roundTrip(requestBytes("POST", "/savets/save@name=a.tsv", {}, "FILE"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body, "");
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  while ((routes_.printRuns < 1 || routes_.saves < 1) && std::chrono::steady_clock::now() < deadline) {
    mainLoop_.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(routes_.printRuns, 1);
  EXPECT_EQ(routes_.saves, 1);
  EXPECT_EQ(routes_.calls(), (V{"takePrintRun", "keepSaveFile(/savets/save@name=a.tsv,FILE)", "takeSave"}));
}

struct ContinueCase {
  const char* name;
  std::string head;  // the request head; its body follows once the head is answered
  std::string body;
  bool continues;  // a "100 Continue" comes before the body is sent
  std::string replyBody;
};

void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.name; }

class ContinueTest : public ConnectionTest, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinueTest, InterimReplyComesRightAfterTheHead) {
  const ContinueCase& c = GetParam();
  auto client = connect();
  if (c.continues) {
    auto interim = client->roundTrip(c.head);
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->raw, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(client->send(c.body));
  } else {
    ASSERT_TRUE(client->send(c.head + c.body));
  }
  auto reply = client->readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, c.replyBody));
  auto next = client->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->raw, okBytes(*next, "0"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContinueTest,
    ::testing::Values(
        ContinueCase{"CountedBody", "POST /print/init HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n",
                     "w=1", true, "0"},
        ContinueCase{"AnyLetterCase", "PUT /print/init HTTP/1.1\r\nexpect: 100-Continue\r\ncontent-length: 3\r\n\r\n",
                     "w=2", true, "0"},
        ContinueCase{"ChunkedBody",
                     "POST /print/init HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n",
                     "3\r\nw=3\r\n0\r\n\r\n", true, ""},
        ContinueCase{"Http10IgnoresTheField",
                     "POST /print/init HTTP/1.0\r\nConnection: keep-alive\r\nExpect: 100-continue\r\n"
                     "Content-Length: 3\r\n\r\n",
                     "w=4", false, "0"},
        ContinueCase{"EmptyBodyIsAnsweredAtOnce",
                     "POST /print/init HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", "", false, ""},
        ContinueCase{"GetHasNoBodyToWaitFor", "GET /dbAccess/CHK_DB HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", "",
                     false, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, BadRequestReplyArrivesAlthoughUnreadBytesFollowIt) {
  // Closing with unread bytes makes the kernel reset the connection; the
  // reply written before must still reach the client.
  for (int round = 0; round < 3; ++round) {
    auto client = connect();
    client->send("POST /print/init HTTP/1.1\r\n\r\n" + std::string(1u << 20, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto reply = client->readReply();
    ASSERT_TRUE(reply) << "round " << round;
    EXPECT_EQ(reply->status, 400);
    EXPECT_TRUE(client->waitClosed());
  }
}

TEST_F(ConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
  auto client = connect();
  ASSERT_TRUE(client->send(requestBytes("GET", "/dbAccess/SEARCH@1") + requestBytes("POST", "/print/init", {}, "b") +
                           "\r\n" + requestBytes("GET", "/dbAccess/DB_URL")));
  auto first = client->readReply();
  auto second = client->readReply();
  auto third = client->readReply();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->body, "search");
  EXPECT_EQ(second->body, "0");
  EXPECT_EQ(third->body, "/data/folder");
}

TEST_F(ConnectionTest, AbruptClosesAndAbsurdLengthsLeaveTheServerServing) {
  {
    auto midHead = connect();
    midHead->send("GET /dbAccess/SEA");
  }
  {
    auto midBody = connect();
    midBody->send("POST /print/init HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc");
  }
  {
    auto midChunk = connect();
    midChunk->send("POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffff\r\nabc");
  }
  auto absurd = connect();
  ASSERT_TRUE(absurd->send("POST /print/init HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\nsome bytes"));
  auto tooLarge = connect();
  auto refused = tooLarge->roundTrip(requestBytes("POST", "/print/init", {"Content-Length: 99999999999999999999"}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  auto allBits = connect();
  auto refusedToo = allBits->roundTrip(requestBytes("POST", "/print/init", {"Content-Length: 18446744073709551615"}));
  ASSERT_TRUE(refusedToo);
  EXPECT_EQ(refusedToo->status, 400);
  expectServerStillAnswers();
  absurd->close();
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  while (server_->server().connectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server_->server().connectionCount(), 0u);
  EXPECT_THAT(routes_.calls(), IsEmpty());
}

class SlowClientTest : public ConnectionTest {
 protected:
  void SetUp() override {
    HttpServerOptions opts = options();
    opts.limits.headTimeout = std::chrono::milliseconds(200);
    opts.limits.writeTimeout = std::chrono::milliseconds(200);
    startServer(opts);
  }
};

TEST_F(SlowClientTest, HeadLineNotArrivingInTimeClosesWithoutReplyWhileOthersAreServed) {
  auto slow = connect();
  ASSERT_TRUE(slow->send("GET /dbAccess/CHK_DB HTTP/1.1\r\nHost: x"));
  expectServerStillAnswers();
  EXPECT_TRUE(slow->waitClosed());
  EXPECT_THAT(slow->unread(), IsEmpty());
}

TEST_F(SlowClientTest, ReplyNotTakenInTimeClosesTheConnection) {
  // More than the loopback socket buffers hold, so the write cannot finish.
  routes_.setGenericText(std::string(16u << 20, 'x'));
  auto client = connect();
  ASSERT_TRUE(client->send(requestBytes("GET", "/dbAccess/GENERIC_GROUP@list&x")));
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (server_->server().connectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server_->server().connectionCount(), 0u);
  expectServerStillAnswers();
}

TEST_F(SlowClientTest, BodyPausesAreNotBoundByTheHeadTime) {
  auto client = connect();
  ASSERT_TRUE(client->send("POST /print/init HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(client->send("cd"));
  auto reply = client->readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");
  EXPECT_EQ(routes_.calls(), V{"printInit(abcd)"});
}

TEST_F(SlowClientTest, ChunkSizeDataAndFooterPausesAreNotBoundByTheHeadTime) {
  auto client = connect();
  ASSERT_TRUE(client->send("POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2"));
  // Each pause outlasts the head line time limit; the pieces end inside the
  // size line, the data, a footer line and before the last line.
  for (const char* piece : {"\r\nab", "\r\n0\r\nX-F", "oot: 1\r\n", "\r\n"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client->send(piece));
  }
  auto reply = client->readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, okBytes(*reply, ""));
}

}  // namespace
}  // namespace tessavo
