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
#include "tests/support/event_wait.h"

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

// Waits until `condition` holds, at most kEventWait.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// How many of `clients` the server has closed so far.
size_t closedCount(std::vector<std::unique_ptr<testing::HttpTestClient>>& clients) {
  size_t closed = 0;
  for (auto& client : clients) closed += client->waitClosed(milliseconds(10)) ? 1 : 0;
  return closed;
}

struct StallCase {
  const char* name;
  std::string bytes;  // sent at once; then the peer goes quiet
  const char* logged;
};

// GoogleTest finds this overload by argument-dependent lookup, so messages show the case name
// instead of the raw bytes of the struct.
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class TimeLimitTest : public ConnectionTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  // Replaces the base SetUp, so that the only server started is the one with the short limits.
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
  // The capture exists before the peer connects, so the line logged when the peer is closed falls
  // within its lifetime.
  LogCapture log;
  auto stalled = connect();
  ASSERT_TRUE(stalled->send(c.bytes));
  expectServerStillAnswers();
  EXPECT_TRUE(stalled->waitClosed());
  EXPECT_THAT(stalled->unread(), IsEmpty());
  EXPECT_TRUE(log.waitFor(c.logged));
  expectServerStillAnswers();
  // The CHK_DB probes leave no entry in this list, so an entry here would mean that an unfinished
  // request had reached a handler.
  EXPECT_THAT(routes_.calls(), IsEmpty());
}

const std::string kChunkedHead = "POST /print/init HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

// Only the first case stalls inside the head; the other five have finished it and run into the
// body's idle limit. That limit also covers the framing around the data: an unfinished chunk size
// line, or a footer line after the last chunk of size 0. The case names become part of the test
// names, so they must be unique and hold only letters, digits or underscores.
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

// The head limit covers the whole head and is not renewed by each line. If it were, gaps of about
// 100 ms would never reach 300 ms, and the loop would use up its 50 lines with the connection
// still open.
TEST_F(TimeLimitTest, HeadSentOneLineAtATimeIsClosedAtTheHeadDeadline) {
  LogCapture log;
  auto trickle = connect();
  ASSERT_TRUE(trickle->send("GET /dbAccess/CHK_DB HTTP/1.1\r\n"));
  // Each line comes well within the head's time; all of them would take 5 s.
  bool closed = false;
  for (int line = 0; line < 50 && !closed; ++line) {
    // The result is not checked, because the server may close the connection between two lines;
    // waitClosed below decides.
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
  // A wait of zero only looks at what is logged by now, which suffices because the connection has
  // already closed.
  EXPECT_FALSE(log.waitFor("Connection closed", milliseconds(0)));
}

TEST_F(TimeLimitTest, EachRequestGivesAKeptOpenConnectionTheWholeIdleTimeAgain) {
  auto client = connect();
  ASSERT_TRUE(client->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB")));
  EXPECT_FALSE(client->waitClosed(milliseconds(150)));
  ASSERT_TRUE(client->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB")));
  // Past the first request's idle deadline, within the second's.
  EXPECT_FALSE(client->waitClosed(milliseconds(250)));
  EXPECT_TRUE(client->waitClosed());
}

TEST_F(TimeLimitTest, ReplyNotTakenIsClosedAtTheWriteDeadlineWhenTheIdleTimeIsLonger) {
  HttpServerOptions opts = options();
  opts.limits.headTimeout = std::chrono::minutes(10);
  opts.limits.writeTimeout = milliseconds(300);
  startServer(opts);
  // More than the loopback socket buffers hold, so the write cannot finish.
  routes_.setGenericText(std::string(16 * kMiB, 'x'));
  LogCapture log;
  auto client = connect();
  ASSERT_TRUE(client->send(requestBytes("GET", "/dbAccess/GENERIC_GROUP@list&x")));
  EXPECT_TRUE(log.waitFor("its reply was not taken within 0.3 s"));
  EXPECT_TRUE(eventually([&] { return server_->server().connectionCount() == 0; }));
  expectServerStillAnswers();
}

// Connections held open over the caps.
class HeldConnectionsTest : public ConnectionTest {
 protected:
  void SetUp() override {}

  // `count` more connections from `from` that announce a body and send none
  // of it, once the server holds them all.
  std::vector<std::unique_ptr<testing::HttpTestClient>> stalledBodies(size_t count, const std::string& from) {
    const size_t before = server_->server().connectionCount();
    std::vector<std::unique_ptr<testing::HttpTestClient>> stalled;
    for (size_t i = 0; i < count; ++i) {
      stalled.push_back(connect(from));
      stalled.back()->send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n");
    }
    EXPECT_TRUE(eventually([&] { return server_->server().connectionCount() == before + count; }));
    return stalled;
  }
};

class ConnectionCapTest : public HeldConnectionsTest {
 protected:
  static constexpr size_t kCap = 4;

  void start(milliseconds replaceQuietAfter) {
    HttpServerOptions opts = options();
    opts.limits.maxConnections = kCap;
    opts.limits.replaceQuietAfter = replaceQuietAfter;
    startServer(opts);
  }

  // kCap connections (from `from`, when given) that announce a body and send none of it.
  std::vector<std::unique_ptr<testing::HttpTestClient>> fillWithStalledBodies(const std::string& from = {}) {
    return stalledBodies(kCap, from);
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
  EXPECT_TRUE(eventually([&] { return closedCount(stalled) >= 1; }));
}

TEST_F(ConnectionCapTest, NewConnectionIsClosedAtOnceWhenNoneHasBeenQuietLongEnough) {
  // With a minute needed to count as quiet, none of the stalled connections can give way during
  // the test, so the new one has to be turned off.
  start(milliseconds(60000));
  LogCapture log;
  auto stalled = fillWithStalledBodies();
  auto refused = connect();
  EXPECT_TRUE(refused->waitClosed());
  EXPECT_THAT(refused->unread(), IsEmpty());
  EXPECT_TRUE(log.waitFor("closed at once: 4 connections are open (max_connections 4"));
  // Destroying the client closes its connection. The server notices that a little later, and a
  // probe sent before the count drops would be refused as well.
  stalled.pop_back();
  ASSERT_TRUE(eventually([&] { return server_->server().connectionCount() < kCap; }));
  expectServerStillAnswers();
}

// A flood from one address fills the cap, and none of it has been quiet long
// enough to give way: a newcomer from another address still takes the place
// of one of the flood's, a newcomer from the flooding address does not.
TEST_F(ConnectionCapTest, AddressHoldingTheMostGivesWayToAnotherEvenWhenNoneHasBeenQuiet) {
  start(milliseconds(60000));
  LogCapture log;
  auto flood = fillWithStalledBodies("127.0.0.2");
  const struct {
    const char* from;
    bool served;
  } newcomers[] = {
      {"127.0.0.1", true},
      // 3 from the flood against 1 from the editor: the flood's own newcomer is closed.
      {"127.0.0.2", false},
      {"127.0.0.1", true},
  };
  std::vector<std::unique_ptr<testing::HttpTestClient>> kept;
  for (const auto& newcomer : newcomers) {
    kept.push_back(connect(newcomer.from));
    const size_t at = kept.size();
    if (newcomer.served) {
      auto reply = kept.back()->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
      ASSERT_TRUE(reply) << "newcomer " << at;
      EXPECT_EQ(reply->body, "0");
    } else {
      EXPECT_TRUE(kept.back()->waitClosed()) << "newcomer " << at;
    }
  }
  // The first line; the others of the same second are counted in the next one.
  EXPECT_TRUE(
      log.waitFor("Connection from 127.0.0.1 takes the place of one from 127.0.0.2, which holds the most "
                  "connections (4): 4 connections are open (max_connections 4, 64 per peer)"));
  EXPECT_TRUE(eventually([&] { return closedCount(flood) == 2; }));
  EXPECT_EQ(server_->server().connectionCount(), kCap);
}

// Clients from 127.0.0.N (N > 1) stand for other computers (192.0.2.N).
class PeerCapTest : public HeldConnectionsTest {
 protected:
  void SetUp() override {
    HttpServerOptions opts = options();
    opts.limits.maxConnections = 200;  // room for all of them under any descriptor limit of 1024 or more
    opts.limits.replaceQuietAfter = milliseconds(60000);
    opts.peerAddressFor = [](const asio::ip::address& reported) {
      if (!reported.is_v4() || reported == asio::ip::make_address("127.0.0.1")) return reported;
      auto bytes = reported.to_v4().to_bytes();
      return asio::ip::address(asio::ip::make_address_v4("192.0.2." + std::to_string(bytes[3])));
    };
    startServer(opts);
  }
};

TEST_F(PeerCapTest, OtherComputerHoldsAtMostItsCapWhileOthersAndThisComputerConnect) {
  LogCapture log;
  const size_t cap = http_limits::kMaxConnectionsPerPeer;
  auto fromOther = stalledBodies(cap, "127.0.0.2");
  auto over = connect("127.0.0.2");
  EXPECT_TRUE(over->waitClosed());
  EXPECT_TRUE(log.waitFor("Connection from 192.0.2.2 closed at once: " + std::to_string(cap) +
                          " connections are open (max_connections 200, 64 per peer)"));
  // This computer is held to the total cap alone: all of them are kept.
  auto fromHere = stalledBodies(cap + 1, "127.0.0.1");
  for (const char* from : {"127.0.0.3", "127.0.0.1"}) {
    auto reply = connect(from)->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
    ASSERT_TRUE(reply) << from;
    EXPECT_EQ(reply->body, "0") << from;
  }
}

// The cap is the smaller of the wish and what the descriptor limit leaves: 1024 gives 1024 - 128 =
// 896, and 64 gives 64 - 16 = 48. Even a limit of 0 gives 1, so the cap does not become zero.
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
    // The budget of 1.5 MiB has room for one kept body of the largest size but not for two.
    opts.limits.bufferBudgetBytes = kMiB + kMiB / 2;
    startServer(opts);
  }

  // The server may give its charge back only after the client has read the reply, so this waits
  // for zero instead of reading the value once.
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
    // Only the head is sent, so the refusal has to come from the announced length; a server that
    // waited for the body first would not answer here.
    auto reply = client->roundTrip(c.head);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw, errorBytes(*reply, c.statusLine, true));
    EXPECT_TRUE(client->waitClosed());
  } else {
    std::string body = "img=";
    // The size includes the "img=" prefix, so the body matches the Content-Length in the head
    // exactly.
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

// The length is only announced; the caller appends the body or leaves it out. Text in extra must
// be whole field lines, each with its own CRLF.
std::string postHead(const std::string& target, uint64_t length, const std::string& extra = "") {
  return "POST " + target + " HTTP/1.1\r\n" + extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// One byte over 1 MiB is refused and exactly 1 MiB is kept. The dropped bodies of 8 and 2 MiB
// exceed both the body limit and the whole budget and still get a 200, so neither limit applies to
// bodies that are not kept. With Expect: 100-continue the 413 takes the place of the interim
// reply.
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
  // Two bodies of 1 MiB would need 2 MiB of the 1.5 MiB budget, so this one is refused on its
  // announced length although it is within the limit for a single body.
  auto reply = refused->roundTrip(postHead("/savets/save?name=b.tsv", kMiB));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, errorBytes(*reply, "HTTP/1.1 503 Service Unavailable", true));
  // The log gives the budget in whole MiB, so 1.5 MiB appears as 1 MiB.
  EXPECT_TRUE(log.waitFor("over their budget of 1 MiB (buffer_budget_mib)"));
  expectServerStillAnswers();
  // Completes the announced length: 4 bytes of "img=" + 524288 + 524284 = 1048576.
  ASSERT_TRUE(filling->send(std::string(kMiB / 2 - 4, 'a')));
  auto filled = filling->readReply();
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->raw, okBytes(*filled, ""));
  auto retried = connect()->roundTrip(postHead("/savets/save?name=b.tsv", 3) + "abc");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->status, 200);
  // The refused save must leave no trace: the only save listed is the retried one with its three
  // bytes.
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
