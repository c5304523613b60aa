// The downloader: the route surface of the catalogue synchronisation.
//
// Downloader puts the operations the routes call in one place and
// hands each to the object that does it: the version check
// (CatalogueVersion) and the catalogue update (CatalogueUpdate: check pass,
// then update pass) of sync/, and the download run (DownloadRun: material
// and template downloads) of this module. It owns the three and the run
// guard that keeps an update and a download run from overlapping on the one
// catalogue client, and it receives that client's callbacks and passes each
// on by access type. It holds no state of the work itself but the download kind of the
// next request (setDownloadKind; the route caller's thread).
//
// Threads: its destructor stops and joins the workers. Route calls
// and progress queries come on the connection queue; the client's callbacks
// arrive on the main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "download/download_run.h"
#include "sync/catalogue_client.h"
#include "sync/catalogue_update.h"
#include "sync/catalogue_version.h"
#include "sync/run_guard.h"

namespace tessavo {

class Catalogue;

class Downloader : public CatalogueClientDelegate {
 public:
  // A downloader on `client` that keeps CHANGE_DB_DATE and reads its caps in
  // `settings` and chains its passes on `mainLoop`; all must outlive it.
  Downloader(CatalogueClient& client, Catalogue& catalogue, Settings& settings, MainLoop& mainLoop);
  // Stops and joins the workers; callbacks still posted are not delivered.
  ~Downloader() override;
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // --- Catalogue update ---

  // "/dbAccess/CHK_DB": 1 when the server has a newer catalogue version
  // (blocks for one fetch; see CatalogueVersion::checkServer).
  int checkServerVersion() { return version_.checkServer(client_); }
  // "/dbAccess/UPDATE_DB": starts a check pass, and after it the update pass.
  void startCheckAndUpdate() { update_.startCheckPass(); }
  // Starts an update pass without a check pass.
  void startUpdatePass() { update_.startUpdatePass(); }
  // "/dbAccess/UPDATE_STATUS_DB": the update's progress count.
  int64_t updateProgress() { return update_.progress(); }

  // --- Download run ---

  // Empties the download lists for a new request; does nothing (logged)
  // while an update or a download run is under way.
  void clearDownloadLists();
  // The download kind of the next startMaterialDownload (0, 1, 2, 3; 99 is the
  // template download's own).
  void setDownloadKind(int64_t type) { requestedKind_ = type; }
  // Material download of the kind set before: folder `value`, level or
  // top-level group `fId`.
  void startMaterialDownload(const std::string& value, const std::string& fId);
  // Template download of a product part number (nothing, logged, without one).
  void startTemplateDownload(const std::optional<std::string>& partsNo);
  // "/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD": items left in the download
  // queue; at least 1 while a kept request waits for the update to end.
  int64_t downloadsLeft();
  // A reply (in its reply file) / transport failure of access type 19, 20
  // or 23 (main loop).
  void onDownloadReply(ReplyFile& reply);
  void downloadFailed(int32_t accessType);

  // CatalogueClientDelegate (main loop): replies and failures by access type.
  void onReply(int32_t accessType, const std::string& data) override;
  void onReplyFile(int32_t accessType, ReplyFile& reply) override;
  void onTransportFailure(int32_t accessType, int code) override;

  // --- The parts, and settings for tests ---

  RunState runState() const { return guard_.state(); }
  RunGuard& guard() { return guard_; }
  CatalogueUpdate& update() { return update_; }
  // Shortens both workers' poll (default kWorkerPollInterval).
  void setPollInterval(std::chrono::milliseconds interval);

 private:
  CatalogueClient& client_;
  const MainLoop& mainLoop_;  // where the client's callbacks arrive
  CatalogueVersion version_;
  RunGuard guard_;
  DownloadRun download_;  // before update_, which hands it kept requests
  CatalogueUpdate update_;
  int64_t requestedKind_ = 0;  // route caller only
};

}  // namespace tessavo
