// The limits of the connection code against hostile peers, over real
// sockets with short limits: each case checks that the service answers a
// normal request while the hostile peer is connected and after it is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/http_limits.h"
#include "http/http_server.h"
#include "tests/http/connection_fixture.h"

namespace tessavo {
namespace {

using testing::ConnectionTest;
using testing::errorBytes;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::okBytes;
using testing::requestBytes;
using V = std::vector<std::string>;
using std::chrono::milliseconds;

constexpr uint64_t kMiB = 1u << 20;

// Waits until `condition` holds, at most five seconds.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

struct StallCase {
  const char* name;
  std::string bytes;  // sent at once; then the peer goes quiet
  const char* logged;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class TimeLimitTest : public ConnectionTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  void SetUp() override {
    HttpServerOptions opts = options();
    opts.limits.headTimeout = milliseconds(300);
    opts.limits.bodyIdleTimeout = milliseconds(300);
    opts.limits.writeTimeout = milliseconds(300);
    startServer(opts);
  }
};

TEST_P(TimeLimitTest, StalledPeerIsClosedWithoutReplyWhileOthersAreServed) {
  const StallCase& c = GetParam();
  LogCapture log;
  auto stalled = connect();
  ASSERT_TRUE(stalled->send(c.bytes));
  expectServerStillAnswers();
  EXPECT_TRUE(stalled->waitClosed());
  EXPECT_THAT(stalled->unread(), IsEmpty());
  EXPECT_TRUE(log.waitFor(c.logged));
  expectServerStillAnswers();
  EXPECT_THAT(routes_.calls(), IsEmpty());
}

const std::string kChunkedHead = "POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Stalls, TimeLimitTest,
    ::testing::Values(
        StallCase{"HeadThatNeverEnds", "GET /dbAccess/CHK_DB HTTP/1.1\r\nHost: x\r\n", "request head took longer"},
        StallCase{"KeptBodyThatGoesQuiet", "POST /print/init HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
                  "request body paused"},
        StallCase{"DroppedBodyThatNeverStarts", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n",
                  "request body paused"},
        StallCase{"ChunkOfAbsurdSizeThatGoesQuiet", kChunkedHead + "ffffffffffffffff\r\nabc", "request body paused"},
        StallCase{"ChunkSizeLineThatNeverEnds", kChunkedHead + "5", "request body paused"},
        StallCase{"FooterLineThatNeverEnds", kChunkedHead + "1\r\na\r\n0\r\nX-F", "request body paused"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimeLimitTest, HeadSentOneLineAtATimeIsClosedAtTheHeadDeadline) {
  LogCapture log;
  auto trickle = connect();
  ASSERT_TRUE(trickle->send("GET /dbAccess/CHK_DB HTTP/1.1\r\n"));
  // Each line comes well within the head's time; all of them would take 5 s.
  bool closed = false;
  for (int line = 0; line < 50 && !closed; ++line) {
    trickle->send("X-Line: " + std::to_string(line) + "\r\n");
    closed = trickle->waitClosed(milliseconds(100));
  }
  EXPECT_TRUE(closed);
  EXPECT_THAT(trickle->unread(), IsEmpty());
  EXPECT_TRUE(log.waitFor("request head took longer than 0.3 s"));
  expectServerStillAnswers();
}

TEST_F(TimeLimitTest, KeptOpenConnectionWithoutANextRequestIsClosedQuietly) {
  LogCapture log;
  auto client = connect();
  auto reply = client->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(client->waitClosed());
  EXPECT_FALSE(log.waitFor("Connection closed", milliseconds(0)));
}

class ConnectionCapTest : public ConnectionTest {
 protected:
  static constexpr size_t kCap = 4;

  void start(milliseconds replaceQuietAfter) {
    HttpServerOptions opts = options();
    opts.limits.maxConnections = kCap;
    opts.limits.replaceQuietAfter = replaceQuietAfter;
    startServer(opts);
  }
  void SetUp() override {}

  // kCap connections that announce a body and send none of it.
  std::vector<std::unique_ptr<testing::HttpTestClient>> fillWithStalledBodies() {
    std::vector<std::unique_ptr<testing::HttpTestClient>> stalled;
    for (size_t i = 0; i < kCap; ++i) {
      stalled.push_back(connect());
      stalled.back()->send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n");
    }
    EXPECT_TRUE(eventually([&] { return server_->server().connectionCount() == kCap; }));
    return stalled;
  }
};

TEST_F(ConnectionCapTest, QuietestConnectionGivesWayToANewOneOverTheCap) {
  start(milliseconds(100));
  LogCapture log;
  auto stalled = fillWithStalledBodies();
  std::this_thread::sleep_for(milliseconds(200));  // the stalled ones become quiet enough to give way
  for (int round = 0; round < 3; ++round) expectServerStillAnswers();
  EXPECT_TRUE(log.waitFor("takes the place of the quietest open one"));
  EXPECT_LE(server_->server().connectionCount(), kCap);
  size_t closed = 0;
  for (auto& client : stalled) closed += client->waitClosed(milliseconds(50)) ? 1 : 0;
  EXPECT_GE(closed, 1u);
}

TEST_F(ConnectionCapTest, NewConnectionIsClosedAtOnceWhenNoneHasBeenQuietLongEnough) {
  start(milliseconds(60000));
  LogCapture log;
  auto stalled = fillWithStalledBodies();
  auto refused = connect();
  EXPECT_TRUE(refused->waitClosed());
  EXPECT_THAT(refused->unread(), IsEmpty());
  EXPECT_TRUE(log.waitFor("closed at once: 4 connections are open (max_connections 4"));
  stalled.pop_back();
  ASSERT_TRUE(eventually([&] { return server_->server().connectionCount() < kCap; }));
  expectServerStillAnswers();
}

TEST(ConnectionCapForTest, DescriptorLimitKeepsItsReserveFree) {
  EXPECT_EQ(connectionCapFor(1000, 1024), 896u);
  EXPECT_EQ(connectionCapFor(1000, 1048576), 1000u);
  EXPECT_EQ(connectionCapFor(10, 1024), 10u);
  EXPECT_EQ(connectionCapFor(1000, 64), 48u);
  EXPECT_EQ(connectionCapFor(1000, 0), 1u);
}

struct BodyCase {
  const char* name;
  std::string head;
  uint64_t bodyBytes;      // sent after the head (for a refusal: not sent)
  const char* statusLine;  // nullptr: a 200 reply with an empty body
  V calls;
  const char* logged;  // nullptr: no limit line
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyLimitTest : public ConnectionTest, public ::testing::WithParamInterface<BodyCase> {
 protected:
  void SetUp() override {
    HttpServerOptions opts = options();
    opts.limits.maxKeptBodyBytes = kMiB;
    opts.limits.bufferBudgetBytes = kMiB + kMiB / 2;
    startServer(opts);
  }

  void expectBudgetEmpty() {
    EXPECT_TRUE(eventually([&] { return server_->server().budget().inUse() == 0; }))
        << server_->server().budget().inUse();
  }
};

TEST_P(BodyLimitTest, BodyIsKeptWithinItsLimitsOrRefusedAtOnce) {
  const BodyCase& c = GetParam();
  LogCapture log;
  auto client = connect();
  if (c.statusLine) {
    auto reply = client->roundTrip(c.head);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw, errorBytes(*reply, c.statusLine, true));
    EXPECT_TRUE(client->waitClosed());
  } else {
    std::string body = "img=";
    body.resize(c.bodyBytes, 'b');
    auto reply = client->roundTrip(c.head + body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw, okBytes(*reply, ""));
  }
  if (c.logged) {
    EXPECT_TRUE(log.waitFor(c.logged));
  }
  // Print run and save are taken just after the reply is queued.
  EXPECT_TRUE(eventually([&] { return routes_.calls() == c.calls; })) << ::testing::PrintToString(routes_.calls());
  expectServerStillAnswers();
  expectBudgetEmpty();
}

std::string postHead(const std::string& target, uint64_t length, const std::string& extra = "") {
  return "POST " + target + " HTTP/1.1\r\n" + extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyLimitTest,
    ::testing::Values(BodyCase{"KeptBodyOverItsLimit", postHead("/savets/save?name=a.tsv", kMiB + 1), 0,
                               "HTTP/1.1 413 Content Too Large", V{},
                               "over the limit of 1 MiB for kept bodies (max_body_mib)"},
                      BodyCase{"KeptBodyOverItsLimitIsRefusedInsteadOfContinued",
                               postHead("/print/add", 1u << 30, "Expect: 100-continue\r\n"), 0,
                               "HTTP/1.1 413 Content Too Large", V{}, "its body of 1073741824 bytes"},
                      BodyCase{"KeptBodyAtItsLimit", postHead("/print/add", kMiB), kMiB, nullptr,
                               V{"printAdd(" + std::to_string(kMiB) + ")"}, nullptr},
                      BodyCase{"DroppedBodyOfAnySize", postHead("/dbAccess/SEARCH@d", 8 * kMiB), 8 * kMiB, nullptr,
                               V{"srch(/dbAccess/SEARCH@d)"}, nullptr},
                      BodyCase{"DroppedBodyOfPrintEndStillStartsTheRun", postHead("/print/end", 2 * kMiB), 2 * kMiB,
                               nullptr, V{"takePrintRun"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyLimitTest, BodyOverTheBudgetIsRefusedWhileAnotherFillsIt) {
  LogCapture log;
  auto filling = connect();
  ASSERT_TRUE(filling->send(postHead("/print/add", kMiB) + "img=" + std::string(kMiB / 2, 'a')));
  ASSERT_TRUE(eventually([&] { return server_->server().budget().inUse() > 0; }));
  auto refused = connect();
  auto reply = refused->roundTrip(postHead("/savets/save?name=b.tsv", kMiB));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, errorBytes(*reply, "HTTP/1.1 503 Service Unavailable", true));
  EXPECT_TRUE(log.waitFor("over their budget of 1 MiB (buffer_budget_mib)"));
  expectServerStillAnswers();
  ASSERT_TRUE(filling->send(std::string(kMiB / 2 - 4, 'a')));
  auto filled = filling->readReply();
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->raw, okBytes(*filled, ""));
  auto retried = connect()->roundTrip(postHead("/savets/save?name=b.tsv", 3) + "abc");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->status, 200);
  const V calls{"printAdd(" + std::to_string(kMiB) + ")", "keepSaveFile(/savets/save?name=b.tsv,abc)", "takeSave"};
  EXPECT_TRUE(eventually([&] { return routes_.calls() == calls; }));
  expectBudgetEmpty();
}

TEST_F(BodyLimitTest, HeadsOverTheBudgetAreRefusedWhileSmallRequestsAreServed) {
  LogCapture log;
  // 96 field lines of 8000 bytes: about 770 KB allocated beyond the
  // allowance for each head, so that two fit in the budget and a third does
  // not. The held heads are complete and wait for their one body byte.
  std::string fields;
  for (int i = 0; i < 96; ++i) fields += "X-F" + std::to_string(i) + ": " + std::string(7990, 'h') + "\r\n";
  const std::string bigHead = postHead("/dbAccess/SEARCH@h", 1, fields);
  std::vector<std::unique_ptr<testing::HttpTestClient>> held;
  for (size_t i = 1; i <= 2; ++i) {
    held.push_back(connect());
    ASSERT_TRUE(held.back()->send(bigHead));
    // Routed once the whole head is read: a head still arriving would compete
    // with the third one for what is left.
    ASSERT_TRUE(eventually([&] { return routes_.calls().size() == i; }));
  }
  // What the budget holds is at least what the stored field values take.
  EXPECT_GE(server_->server().budget().inUse(), 2 * (96 * 7991 - http_limits::kConnectionAllowanceBytes));
  auto third = connect();
  third->send(bigHead);
  auto refused = third->readReply();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->raw, errorBytes(*refused, "HTTP/1.1 503 Service Unavailable", true));
  EXPECT_TRUE(log.waitFor("its head would take the request buffers"));
  expectServerStillAnswers();
  for (auto& client : held) {
    auto served = client->roundTrip("x");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->raw, okBytes(*served, ""));
  }
  held.clear();
  expectBudgetEmpty();
}

}  // namespace
}  // namespace tessavo
