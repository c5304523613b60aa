#include "http/http_server.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/dispatcher.h"
#include "http/http_date.h"
#include "http/reply_writer.h"
#include "platform/main_loop.h"
#include "platform/process_limits.h"
#include "tests/support/child_test.h"
#include "tests/support/event_wait.h"
#include "tests/support/http_test_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/resident_memory.h"
#include "tests/support/running_server.h"

namespace tessavo {
namespace {

using testing::HttpTestClient;
using testing::requestBytes;

TEST(HttpServerTest, ListensOnIpv4AndOnIpv6WithMappedIpv4AndLogsTheIpv4Port) {
  testing::LogCapture log;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  testing::RunningServer server(dispatcher);
  ASSERT_TRUE(server.started()) << server.error();
  EXPECT_TRUE(server.server().isRunning());
  ASSERT_NE(server.port(), 0);
  ASSERT_NE(server.ipv6Port(), 0);
  EXPECT_NE(server.port(), server.ipv6Port());
  EXPECT_THAT(log.lines(), ::testing::Contains("PORT = " + std::to_string(server.port())));

  for (const auto& [host, port] : std::vector<std::pair<std::string, uint16_t>>{
           {"127.0.0.1", server.port()}, {"::1", server.ipv6Port()}, {"127.0.0.1", server.ipv6Port()}}) {
    HttpTestClient client(host, port);
    ASSERT_TRUE(client.connected()) << host << " " << port;
    auto reply = client.roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
    ASSERT_TRUE(reply) << host << " " << port;
    EXPECT_EQ(reply->body, "0");
  }
}

TEST(HttpServerTest, TakenIpv6PortFailsTheStartWithTheBindReason) {
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  testing::RunningServer first(dispatcher);
  ASSERT_TRUE(first.started());
  HttpServerOptions options = testing::testServerOptions();
  options.ipv6Port = first.ipv6Port();
  HttpServer second(dispatcher, options);
  const Status status = second.start();
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  const std::string& error = status.message();
  EXPECT_FALSE(second.isRunning());
  EXPECT_THAT(error, ::testing::StartsWith("Error in bind() function"));
  EXPECT_THAT(error, ::testing::HasSubstr(std::to_string(first.ipv6Port())));
  // The first server is untouched.
  HttpTestClient client("::1", first.ipv6Port());
  EXPECT_TRUE(client.roundTrip(requestBytes("GET", "/")));
}

TEST(HttpServerTest, ConnectionsLeaveTheListWhenTheyEnd) {
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  testing::RunningServer server(dispatcher);
  ASSERT_TRUE(server.started());
  {
    HttpTestClient a("127.0.0.1", server.port());
    HttpTestClient b("::1", server.ipv6Port());
    ASSERT_TRUE(a.roundTrip(requestBytes("GET", "/")));
    ASSERT_TRUE(b.roundTrip(requestBytes("GET", "/")));
    EXPECT_EQ(server.server().connectionCount(), 2u);
  }
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  while (server.server().connectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(server.server().connectionCount(), 0u);
}

// Takes every free descriptor of the process (under a lowered soft limit)
// but one, and gives them all back and the limit with them when it ends.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    // Taking the minimum keeps the loop below short and never raises the soft limit above the
    // saved one.
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    int fd;
    while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) taken_.push_back(fd);
    // errno still comes from the open that ended the loop. EMFILE means this process's own limit
    // was reached; another error leaves exhausted_ false.
    exhausted_ = errno == EMFILE && !taken_.empty();
    if (!taken_.empty()) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorsTaken() { release(); }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

  // True when no descriptor was left to take after the last one kept free.
  bool exhausted() const { return exhausted_; }
  // May run early and again from the destructor: the cleared vector leaves nothing to close a
  // second time, and setting the saved limit again changes nothing.
  void release() {
    for (int fd : taken_) ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

TEST(HttpServerTest, ListenerAcceptsAgainOnceDescriptorsAreFreedAfterRunningOut) {
  testing::LogCapture log;
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  testing::RunningServer server(dispatcher);
  ASSERT_TRUE(server.started()) << server.error();

  DescriptorsTaken taken;
  ASSERT_TRUE(taken.exhausted());
  // The one descriptor left goes to this client; the server has none for it.
  HttpTestClient waiting("127.0.0.1", server.port());
  ASSERT_TRUE(waiting.connected());
  EXPECT_TRUE(log.waitFor("accept failed")) << "the server never logged its failed accept";
  taken.release();

  // The connection that waited through the failure is served, and so is a new one.
  auto reply = waiting.roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");
  HttpTestClient later("127.0.0.1", server.port());
  reply = later.roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");
}

// A catalogue whose search answers a text of the length its request names.
class SizedSearch final : public CatalogueRoutes {
 public:
  ReplyText getDataFolder() override { return std::nullopt; }
  void createTableData() override {}
  bool lacksProductCodes() override { return false; }
  ReplyText getSVG(const std::string&) override { return std::nullopt; }
  ReplyText list(bool) override { return std::nullopt; }
  ReplyText srch(const std::string& path) override { return text(std::stoul(path.substr(path.find('@') + 1))); }
  ReplyText getDetail(const std::string&) override { return std::nullopt; }
  ReplyText getRecent(const std::string&) override { return std::nullopt; }
  void setLog(const std::string&) override {}

  static std::string text(size_t size) {
    std::string text(size, 'x');
    for (size_t i = 0; i < size; i += 997) text[i] = static_cast<char>('a' + i % 26);
    return text;
  }
};

// Runs `body` against a running server whose catalogue is a SizedSearch.
void withSizedSearchServer(const std::function<void(testing::RunningServer&)>& body) {
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  SizedSearch catalogue;
  dispatcher.setCatalogueRoutes(&catalogue);
  testing::RunningServer server(dispatcher);
  ASSERT_TRUE(server.started()) << server.error();
  body(server);
}

TEST(HttpServerTest, ReplyTextsOfEverySizeArriveWholeBehindTheSameHead) {
  withSizedSearchServer([](testing::RunningServer& server) {
    HttpTestClient client("127.0.0.1", server.port());
    // Small texts are copied behind their head, large ones written after it: the same bytes either way.
    for (size_t size : {size_t{0}, size_t{10}, size_t{65535}, size_t{65536}, size_t{3} << 20}) {
      const std::string target = "/dbAccess/SEARCH@" + std::to_string(size);
      auto reply = client.roundTrip(requestBytes("GET", target));
      ASSERT_TRUE(reply) << size;
      const std::string expected = buildOkReply(SizedSearch::text(size), *reply->header("Date"));
      EXPECT_EQ(reply->raw.size(), expected.size()) << size;
      EXPECT_TRUE(reply->raw == expected) << size;
    }
  });
}

TEST(HttpServerTest, MemoryOfLargeRepliesGoesBackOnceTheLastConnectionHasEnded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps memory by its own rules";
#endif
  // The allocator's thresholds hold for the whole process: a child of its own.
  if (!testing::inChild()) return testing::runInChild({});
  setUpAllocator();
  withSizedSearchServer([](testing::RunningServer& server) {
    auto waitForNoConnection = [&] {
      const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
      while (server.server().connectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(server.server().connectionCount(), 0u);
    };
    {
      HttpTestClient first("127.0.0.1", server.port());
      ASSERT_TRUE(first.roundTrip(requestBytes("GET", "/dbAccess/SEARCH@10")));
    }
    waitForNoConnection();
    std::this_thread::sleep_for(kEmptyMemoryReturnEvery);  // the next empty server returns memory again
    const long before = testing::residentBytes();
    // Replies below the allocator's kept free memory: without a return, the heap keeps them.
    constexpr size_t kReplyBytes = kKeptFreeBytes * 3 / 4;
    {
      HttpTestClient client("127.0.0.1", server.port());
      for (int i = 0; i < 3; ++i) {
        auto reply = client.roundTrip(requestBytes("GET", "/dbAccess/SEARCH@" + std::to_string(kReplyBytes)));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->body.size(), kReplyBytes);
      }
    }
    waitForNoConnection();
    // The memory goes back on the connection queue just after; waited for as an event.
    const long limit = static_cast<long>(kReplyBytes / 2);
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
    while (testing::residentBytes() - before >= limit && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(testing::residentBytes() - before, limit);
  });
}

}  // namespace
}  // namespace tessavo
