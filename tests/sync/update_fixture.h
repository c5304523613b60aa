// Test fixture of the catalogue update: a temporary home with its data
// folder and schema, the fixture catalogue server serving an overlay folder
// before the sample catalogue, and a downloader on a client of its own with
// a short poll.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "platform/folders.h"
#include "platform/main_loop.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "tests/store/catalogue_home.h"
#include "tests/support/log_capture.h"
#include "tests/sync/fixture_server.h"
#include "tests/sync/sync_test_support.h"

namespace tessavo::testing {

// Records the end of each pass of `downloader` once attached (1 after a
// check pass, 0 after an update pass).
class PassOwner {
 public:
  explicit PassOwner(Downloader& downloader) : downloader_(downloader) {}
  void attach() {
    downloader_.update().setPassEndObserver([this](int result) {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.push_back(result);
    });
  }
  std::vector<int> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }

 private:
  Downloader& downloader_;
  std::mutex mutex_;
  std::vector<int> results_;
};

class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dataFolder_ = home_.dataFolder();
    std::filesystem::create_directories(dataFolder_);
    database().createTableData();
    overlay_ = home_.root() + "/overlay";
    std::filesystem::create_directories(overlay_);
    server_.emplace(std::vector<std::string>{overlay_, sampleCatalogue()});
    url_.emplace(home_.settings(), server_->url());
    downloader_.setPollInterval(std::chrono::milliseconds(5));
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    runMainLoopUntil(
        home_.mainLoop(), [] { return false; }, std::chrono::milliseconds(5));  // drain late tasks
  }

  // UPDATE_DB as the dispatcher does it: check pass started, its end recorded.
  void startUpdate() {
    owner_.attach();
    downloader_.startCheckAndUpdate();
  }
  // Runs a whole update (check pass + update pass) to its end.
  void runUpdate() {
    startUpdate();
    ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 2; }))
        << "update did not end";
  }
  // The dates asked per table path ("/kbn_infos/getUpdate" -> its query), in order.
  std::vector<std::string> requestsContaining(const std::string& part) {
    std::vector<std::string> found;
    for (auto& r : server_->requests()) {
      if (r.find(part) != std::string::npos) found.push_back(r);
    }
    return found;
  }
  bool logged(const std::string& part) { return log_->contains(part); }
  std::string dataFile(const std::string& rel) { return dataFolder_ + "/" + rel; }
  int64_t rowCount(const std::string& table) {
    DatabaseBracket db(database());
    auto n = db.select("SELECT count(*) FROM " + table);
    return n && !n->empty() ? std::stoll(*n) : -1;
  }

  CatalogueDatabase& database() { return home_.database(); }
  Catalogue& catalogue() { return home_.catalogue(); }

  CatalogueHome home_;
  std::string dataFolder_;
  std::string overlay_;
  std::optional<FixtureServer> server_;
  std::optional<CatalogueUrl> url_;
  CatalogueClient client_{home_.mainLoop(), home_.settings(), home_.folders()};
  PassOwner owner_{downloader_};  // destroyed after the downloader has joined its worker
  Downloader downloader_{client_, home_.catalogue(), home_.settings(), home_.mainLoop()};
  std::optional<LogCapture> log_;  // from SetUp to TearDown
};

}  // namespace tessavo::testing
