#include "sync/catalogue_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/folders.h"
#include "tests/store/catalogue_home.h"
#include "tests/sync/fixture_server.h"
#include "tests/sync/sync_test_support.h"

namespace tessavo {
namespace {

using testing::CatalogueUrl;
using testing::FixtureServer;
using testing::runMainLoopUntil;

struct Outcome {
  bool failed = false;
  int32_t accessType = -99;
  int code = 0;
  std::string body;
  std::string filePath;  // the reply file of a download ("" for other replies)
};

class RecordingOwner : public CatalogueClientDelegate {
 public:
  void onReply(int32_t accessType, const std::string& data) override {
    outcomes.push_back({false, accessType, 0, data, {}});
  }
  void onReplyFile(int32_t accessType, ReplyFile& reply) override {
    std::string body = testing::readFile(reply.path());
    EXPECT_EQ(body.size(), reply.size());
    outcomes.push_back({false, accessType, 0, std::move(body), reply.path()});
  }
  void onTransportFailure(int32_t accessType, int code) override {
    outcomes.push_back({true, accessType, code, {}, {}});
  }
  std::vector<Outcome> outcomes;
};

// A port on loopback with nothing listening.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(PercentEncodeUrlTest, EncodesNonAsciiAndTheFourteenCharactersOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/kbn_infos/getUpdate?date=2013-01-01 00:00:00", "/kbn_infos/getUpdate?date=2013-01-01%2000:00:00"},
      {"/a%20b", "/a%2520b"},  // already encoded text is encoded again
      {"/\xE6\x97\xA5\xE6\x9C\xAC", "/%E6%97%A5%E6%9C%AC"},
      {"`#%^{}\"[]|\\<> ", "%60%23%25%5E%7B%7D%22%5B%5D%7C%5C%3C%3E%20"},
      {"http://h:1/p?a=b&c=d+e;f~!$'()*,@", "http://h:1/p?a=b&c=d+e;f~!$'()*,@"},
  };
  for (const auto& c : cases) EXPECT_EQ(CatalogueClient::percentEncodeUrl(c.in), c.out) << c.in;
}

class CatalogueClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay_ = home_.root() + "/overlay";
    testing::writeFile(overlay_, "empty", "");
    testing::writeFile(overlay_, "latin1", "caf\xE9");
    testing::writeFile(overlay_, "\xE6\x97\xA5 x/f", "jp");
    server_.emplace(std::vector<std::string>{overlay_, testing::sampleCatalogue()});
    client_.setDelegate(&owner_);
  }
  Outcome fetchAsync(int32_t type, const std::string& path) {
    owner_.outcomes.clear();
    client_.fetchTable(type, path);
    EXPECT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return !owner_.outcomes.empty(); }));
    return owner_.outcomes.empty() ? Outcome{} : owner_.outcomes.front();
  }

  testing::CatalogueHome home_;
  std::string overlay_;
  std::optional<FixtureServer> server_;
  RecordingOwner owner_;
  CatalogueClient client_{home_.mainLoop(), home_.settings(), home_.folders()};
};

TEST_F(CatalogueClientTest, AsyncRepliesReachTheOwnerWithTheirAccessTypeWhateverTheStatus) {
  CatalogueUrl url(home_.settings(), server_->url());
  struct Case {
    const char* path;
    int32_t type;
    bool failed;
    std::string bodyPart;  // expected inside the body ("" = body must be empty)
  };
  const Case cases[] = {
      {"/kbn_infos/chkUpdate?date=2013-01-01 00:00:00", 0, false, "<count>2</count>"},
      {"/no/such/file", 7, false, "404"},  // the HTML error page
      {"/empty", access_type::kPaperPicture, false, ""},
  };
  for (const auto& c : cases) {
    Outcome o = fetchAsync(c.type, c.path);
    EXPECT_EQ(o.failed, c.failed) << c.path;
    EXPECT_EQ(o.accessType, c.type) << c.path;
    if (c.bodyPart.empty()) {
      EXPECT_TRUE(o.body.empty()) << c.path;
    } else {
      EXPECT_NE(o.body.find(c.bodyPart), std::string::npos) << c.path << ": " << o.body;
    }
  }
}

TEST_F(CatalogueClientTest, PathIsSentPercentEncodedWithColonsUnchanged) {
  CatalogueUrl url(home_.settings(), server_->url());
  server_->clear();
  Outcome o = fetchAsync(access_type::kTemplateFile, "/\xE6\x97\xA5 x/f");  // a download: through a reply file
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.body, "jp");
  fetchAsync(1, "/categories/chkUpdate?date=2021-06-01 00:00:00");
  EXPECT_EQ(server_->requests(),
            (std::vector<std::string>{"/%E6%97%A5%20x/f", "/categories/chkUpdate?date=2021-06-01%2000:00:00"}));
}

TEST_F(CatalogueClientTest, DotSegmentsOfAPathGoOutAsGiven) {
  // The path is appended to the base URL as plain text: no dot segment is removed on the way.
  CatalogueUrl url(home_.settings(), server_->url());
  server_->clear();
  fetchAsync(2, "/paper_size_infos/./getUpdate/../getUpdate?date=x");
  client_.startRequestSync(server_->url() + "/Ver3/./DeskTop/../DeskTop/verFile_DB.txt");
  EXPECT_EQ(server_->requests(), (std::vector<std::string>{"/paper_size_infos/./getUpdate/../getUpdate?date=x",
                                                           "/Ver3/./DeskTop/../DeskTop/verFile_DB.txt"}));
}

TEST_F(CatalogueClientTest, TransportFailuresEndInTheFailureCallbackWithMinusOne) {
  NetworkLimits limits;
  limits.asyncStall = std::chrono::milliseconds(1000);
  client_.setLimits(limits);
  struct Case {
    std::string base;
    const char* path;
    const char* rule;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort()), "/kbn_infos/chkUpdate", nullptr},  // unreachable
      {"", "/kbn_infos/chkUpdate", nullptr},                                                  // no base URL
      {server_->url(), "/dropped/x", "drop"},                                                 // connection closed
      {server_->url(), "/silent/x", "slow"},                                                  // peer never answers
  };
  server_->rule("/dropped/", "drop");
  server_->rule("/silent/", "slow", "3600");  // answers long after the test has ended
  for (const auto& c : cases) {
    CatalogueUrl url(home_.settings(), c.base);
    const auto start = std::chrono::steady_clock::now();
    Outcome o = fetchAsync(4, c.path);
    EXPECT_TRUE(o.failed) << c.path;
    EXPECT_EQ(o.code, -1) << c.path;
    EXPECT_EQ(o.accessType, 4) << c.path;
    // Well before the total limit (600 s): the silent peer is given up by the stall limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.path;
  }
}

// The reply files in the data folder.
std::vector<std::string> replyFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kReplyFilePrefix)) names.push_back(name);
  }
  return names;
}

TEST_F(CatalogueClientTest, DownloadRepliesArriveInAReplyFileRemovedAfterTheCallback) {
  CatalogueUrl url(home_.settings(), server_->url());
  const std::string big(300000, 'b');
  testing::writeFile(overlay_, "big/image.zip", big);
  const std::string data = home_.dataFolder();
  testing::writeFile(data, std::string(kReplyFilePrefix) + "Stale1", "left by a killed process");
  struct Case {
    int32_t type;
    const char* path;
    std::string body;
  };
  const Case cases[] = {
      {access_type::kMaterialGroup, "/big/image.zip", big},
      {access_type::kGenericGroup, "/empty", ""},
  };
  for (const auto& c : cases) {
    Outcome o = fetchAsync(c.type, c.path);
    EXPECT_FALSE(o.failed) << c.path;
    EXPECT_EQ(std::filesystem::path(o.filePath).parent_path(), data) << c.path;
    EXPECT_EQ(o.body, c.body) << c.path;
    EXPECT_EQ(replyFilesIn(data), std::vector<std::string>{}) << c.path;
  }
  // An error page is not the file: the download fails and leaves no file.
  Outcome missing = fetchAsync(access_type::kTemplateFile, "/no/such/file");
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(replyFilesIn(data), std::vector<std::string>{});
}

TEST_F(CatalogueClientTest, DownloadReplyOverTheCapFailsAndLeavesNoFile) {
  CatalogueUrl url(home_.settings(), server_->url());
  ASSERT_TRUE(home_.settings().set(kSettingDownloadMaxBytes, "100000").ok());
  testing::writeFile(overlay_, "sized/image.zip", std::string(100001, 's'));
  testing::writeFile(overlay_, "unsized/image.zip", std::string(250000, 'u'));
  testing::writeFile(overlay_, "fits/image.zip", std::string(100000, 'f'));
  server_->rule("/unsized/", "unsized");
  for (const char* path : {"/sized/image.zip", "/unsized/image.zip"}) {
    testing::LogCapture log;
    Outcome o = fetchAsync(access_type::kMaterialGroup, path);
    EXPECT_TRUE(o.failed) << path;
    EXPECT_EQ(o.code, -1) << path;
    EXPECT_TRUE(log.contains("the reply is longer than 100000 bytes (download_max_bytes); it is dropped")) << path;
    EXPECT_EQ(replyFilesIn(home_.dataFolder()), std::vector<std::string>{}) << path;
  }
  Outcome fits = fetchAsync(access_type::kMaterialGroup, "/fits/image.zip");
  EXPECT_FALSE(fits.failed);
  EXPECT_EQ(fits.body.size(), 100000u);
}

TEST_F(CatalogueClientTest, InMemoryReplyOverTheCapFailsAsItPassesTheCapAndOneAtTheCapArrives) {
  CatalogueUrl url(home_.settings(), server_->url());
  ASSERT_TRUE(home_.settings().set(kSettingReplyMaxBytes, "100000").ok());
  testing::writeFile(overlay_, "sized/feed", std::string(100001, 's'));
  // Sent without Content-Length and its connection then held open: only a transfer ended as the
  // body passes the cap fails with the cap's line, one read to its end would fail on a time limit.
  testing::writeFile(overlay_, "held/feed", std::string(250000, 'h'));
  testing::writeFile(overlay_, "fits/feed", std::string(100000, 'f'));
  server_->rule("/held/", "hold", "60");
  const std::string dropped = "the reply is longer than 100000 bytes (reply_max_bytes); it is dropped";
  struct Case {
    int32_t type;
    const char* path;
  };
  const Case cases[] = {{0, "/sized/feed"}, {access_type::kPaperPicture, "/held/feed"}};
  for (const auto& c : cases) {
    testing::LogCapture log;
    Outcome o = fetchAsync(c.type, c.path);
    EXPECT_TRUE(o.failed) << c.path;
    EXPECT_EQ(o.code, -1) << c.path;
    EXPECT_TRUE(log.contains("Catalogue server request failed: " + dropped)) << c.path;
    EXPECT_EQ(client_.startRequestSync(server_->url() + c.path), std::nullopt) << c.path;
    EXPECT_TRUE(log.contains("Catalogue server fetch failed: " + dropped)) << c.path;
  }
  const std::string fitting(100000, 'f');
  for (int32_t type : {0, int32_t{access_type::kPaperPicture}}) {
    Outcome fits = fetchAsync(type, "/fits/feed");
    EXPECT_FALSE(fits.failed) << type;
    EXPECT_TRUE(fits.body == fitting) << type << ": " << fits.body.size() << " bytes";
  }
  const std::optional<std::string> fits = client_.startRequestSync(server_->url() + "/fits/feed");
  EXPECT_TRUE(fits == fitting) << (fits ? fits->size() : 0) << " bytes";
}

TEST_F(CatalogueClientTest, NoOwnerAtCompletionMeansNoCallback) {
  CatalogueUrl url(home_.settings(), server_->url());
  client_.fetchTable(0, "/kbn_infos/chkUpdate");
  client_.setDelegate(nullptr);
  runMainLoopUntil(
      home_.mainLoop(), [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(owner_.outcomes.empty());
}

TEST_F(CatalogueClientTest, SyncFetchReturnsOnlyUtf8BodiesOfStatus200) {
  struct Case {
    std::string url;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {server_->url() + "/Ver3/DeskTop/verFile_DB.txt", std::string("DB=5\n")},
      {server_->url() + "/empty", std::string()},
      {server_->url() + "/no/such/file", std::nullopt},
      {server_->url() + "/latin1", std::nullopt},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(client_.startRequestSync(c.url), c.expected) << c.url;
}

TEST(ServerUrlTest, JoinsBaseAndPathAsPlainTextAndIsAbsentWithoutBase) {
  testing::TempHome home;  // no settings file either
  CatalogueClient client(home.mainLoop(), home.settings(), home.folders());
  {
    CatalogueUrl url(home.settings(), "http://example.invalid:81");
    EXPECT_EQ(client.serverUrl("/a b/../c"), "http://example.invalid:81/a b/../c");
  }
  CatalogueUrl none(home.settings(), "");
  EXPECT_EQ(client.serverUrl("/x"), std::nullopt);
}

}  // namespace
}  // namespace tessavo
