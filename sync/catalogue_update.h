// The catalogue update: a check pass, then an update pass.
//
// Both passes walk the eleven catalogue tables in a fixed order, one server
// request at a time, on a worker thread of their own that polls every
// pollInterval. The check pass only asks each table's chkUpdate; the update
// pass reads each table's feed into its own record lists and imports it,
// and for paper_infos first fetches and stores every paper picture (the
// walk of sync/paper_picture_walk.h). The end
// of a check pass starts the update pass on the main loop kUpdatePassDelay
// later; the end of an update pass hands the run guard to a download request
// kept meanwhile (startKept) or releases it.
//
// Nothing is reported done that was not stored: a table the database could
// not store whole, a paper picture the disk did not take, keep the old
// catalogue version (CatalogueVersion::tableFailed), and the pass goes on.
// Before each table of an update pass, each import and each paper picture,
// the free space of the data folder's disk is checked against the floor
// (platform/disk_space.h) plus what is about to be written; under it the
// pass stops there, logged: nothing more is fetched or stored, the old
// version stays, and the progress count reaches 0 as at the end of a pass.
// A table whose import did not finish is asked for again, by the next pass,
// from the date this pass asked it from (sync/update_resume.h).
//
// Threads: a pass is started on the connection queue (check pass) or the
// main loop (update pass) and runs on the update worker; replies and
// failures arrive on the main loop (onTableReply ...); progress queries come
// from any thread. `mutex_` guards the table position, the busy flag and the
// worker's stop signal (the picture walk's lock is taken inside it). The record lists belong to the update worker while
// no table request is under way and to the main loop while one is (the busy
// flag hands them over).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/limit_log.h"
#include "platform/mutex.h"
#include "platform/status.h"
#include "store/catalogue_tables.h"
#include "store/record.h"
#include "sync/catalogue_client.h"
#include "sync/catalogue_version.h"
#include "sync/feed_reader.h"
#include "sync/paper_picture_walk.h"
#include "sync/run_guard.h"
#include "sync/update_resume.h"

namespace tessavo {

class Catalogue;

// Wait on the main loop between the end of a check pass and its update pass.
inline constexpr std::chrono::milliseconds kUpdatePassDelay{1};
class CatalogueUpdate {
 public:
  // Writes a table's records into the database: position in the pass,
  // records. Not ok when the database failed and the table was not stored
  // whole: the pass then keeps the old version.
  using TableImporter = std::function<Status(size_t position, const RecordList& records)>;
  // Starts a download request kept during the update; the guard is held.
  using KeptStarter = std::function<void(const DownloadRequest& request)>;
  // Told at the end of each pass: 1 after a check pass, 0 after an update pass.
  using PassEndObserver = std::function<void(int result)>;

  // An update through `client`, whose replies reach `replies` (which hands
  // them to onTableReply ...), that writes the tables of `catalogue`, stores CHANGE_DB_DATE in `settings` and
  // starts a chained update pass on `mainLoop`. All must outlive this object.
  CatalogueUpdate(CatalogueClient& client, CatalogueClientDelegate& replies, Catalogue& catalogue,
                  CatalogueVersion& version, RunGuard& guard, Settings& settings, MainLoop& mainLoop,
                  KeptStarter startKept);
  // Stops and joins the worker; an update pass not yet started is not started.
  ~CatalogueUpdate();
  CatalogueUpdate(const CatalogueUpdate&) = delete;
  CatalogueUpdate& operator=(const CatalogueUpdate&) = delete;

  // Starts a check pass and returns at once; nothing (logged) while the
  // guard is taken.
  void startCheckPass();
  // Starts the update pass after a check pass or from idle; nothing (logged)
  // while another pass or a download run is under way.
  void startUpdatePass();
  // The progress count: 1 during a check pass, 10 before any pass, the
  // remaining tables + paper records during an update pass, 0 from the last
  // table on (the new version is then put in force, unless a table of the
  // pass failed). Logs the positions, at most once a second. Any thread.
  int64_t progress();

  // Replies and failures of access types 0 to 10 and 18 (main loop).
  void onTableReply(size_t position, const std::string& data);
  void onTableFailed(size_t position);
  void onPaperPicture(const std::string* data);

  // Asks the update worker to stop (the owner's end); no pass starts after.
  void stop();

  // --- For tests and benchmarks ---

  // The worker's poll (default kWorkerPollInterval).
  void setPollInterval(std::chrono::milliseconds interval);
  // Replaces the importers of the tables (default: the catalogue's importers). Before a pass.
  void setTableImporter(TableImporter importer) { importer_ = std::move(importer); }
  // Whether a check pass's end starts the update pass (default true).
  void setUpdateAfterCheck(bool chain);
  void setPassEndObserver(PassEndObserver observer);
  // The lists of the pass (the pass's threads only, see above).
  FeedLists& lists() { return lists_; }
  // Time spent on the main loop reading feeds and importing in the last
  // update pass, and the part of it spent in the feed reader.
  std::chrono::nanoseconds lastPassWorkTime();
  std::chrono::nanoseconds lastPassReadTime();

 private:
  // What the posted start of an update pass reaches; cleared when this goes.
  struct Handle {
    Mutex mutex;
    CatalogueUpdate* update GUARDED_BY(mutex) = nullptr;
  };

  void startPass(bool checkPass);
  void runPass(bool checkPass);
  void endPass(bool checkPass);
  bool pollWhileBusy();
  void setBusy(bool busy);
  Result<std::string> tableDate(size_t position);
  void readTable(size_t position, const std::string& data);
  bool keepPaperPicture(const std::string& path, const std::string& bytes);
  void afterPictures(PaperPictureWalk::Step step);
  void finishPaperTable();
  void importTable(size_t position, const RecordList& records);
  bool haveRoomFor(uint64_t bytes);
  void clearLists();
  void addWork(std::chrono::steady_clock::time_point started, bool read);

  CatalogueClient& client_;
  CatalogueClientDelegate& replies_;
  Catalogue& catalogue_;
  CatalogueVersion& version_;
  RunGuard& guard_;
  Settings& settings_;
  MainLoop& mainLoop_;
  const KeptStarter startKept_;
  TableImporter importer_;  // set before a pass; read by the main loop

  FeedLists lists_;            // see the header comment
  FeedReader reader_{lists_};  // with lists_
  PaperPictureWalk pictures_{
      lists_[FeedList::kPaperInfo],
      [this](const std::string& path) {
        client_.setDelegate(&replies_);
        client_.fetchPaperPicture(path);
      },
      [this](const std::string& path, const std::string& bytes) { return keepPaperPicture(path, bytes); }};
  uint64_t paperReplyBytes_ = 0;      // main loop only: size of this pass's paper feed
  bool paperPictureMissing_ = false;  // main loop only: a paper picture of this pass was not stored
  UpdateResume resume_;
  // The progress line of each progress query, which a client may send at
  // will: at most one a second.
  LimitLog progressLog_;

  Mutex mutex_;
  CondVar wake_;  // with mutex_: stop
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::chrono::milliseconds pollInterval_ GUARDED_BY(mutex_){kWorkerPollInterval};
  bool chainUpdate_ GUARDED_BY(mutex_) = true;
  PassEndObserver passEnded_ GUARDED_BY(mutex_);
  bool checkPass_ GUARDED_BY(mutex_) = false;  // the pass under way (or last) is a check pass
  bool busy_ GUARDED_BY(mutex_) = false;       // a table (or its pictures) is under way
  bool stopped_ GUARDED_BY(mutex_) = false;    // the disk is nearly full: the update pass fetches no more tables
  int64_t tableIndex_ GUARDED_BY(mutex_) = 0;  // table position
  std::string askedDates_[kUpdateTableCount] GUARDED_BY(mutex_);  // each table's feed of this pass is from
  std::chrono::nanoseconds workTime_ GUARDED_BY(mutex_){0};
  std::chrono::nanoseconds readTime_ GUARDED_BY(mutex_){0};

  // Started and joined with the guard held, by the thread that starts a
  // pass; joined by the destructor.
  std::thread worker_;
  const std::shared_ptr<Handle> handle_ = std::make_shared<Handle>();
};

}  // namespace tessavo
