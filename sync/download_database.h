// The downloader: catalogue update, record lists and download runs.
//
// DownloadDataBase keeps the local catalogue in step with the catalogue
// server. It owns the fifteen record lists and the feed reader, talks to
// the server through the one networkAccess client and receives its
// callbacks, and holds the single run guard that keeps an update (check
// pass + update pass) and a download run (material or template download)
// from overlapping: both share the lists, the reader and the client.
//
// Update (download_database.cpp): "/dbAccess/CHK_DB" -> isDownLoadData;
// "/dbAccess/UPDATE_DB" -> chk_update_tables (check pass on a worker
// thread; at its end the owner is told 1 and calls update_tables on the
// main loop) ; "/dbAccess/UPDATE_STATUS_DB" -> getDownLoadCount.
//
// Download run (download_database_sozai.cpp, the material and template
// downloads): setSoziDownLoadType, startSozaiDownLoad, startTemplateDownLoad,
// getSoziDownLoadCount, and resultDowonloadSozai / downloadFailed for the
// replies of access types 19, 20 and 23. What the download run may use of
// this class:
//   - lists(), reader() / readFeed(): the shared lists (downSozaiArr is the
//     queue) and the reader, only between tryBeginDownloadRun() and
//     endDownloadRun(), from the thread the run works on at that moment;
//   - client(): the server client (set itself as delegate with
//     client().setDelegate(this) before each asynchronous request);
//   - tryBeginDownloadRun() / endDownloadRun(): the run guard;
//     beginOrKeepDownloadRun(): the same, but a request that meets an update
//     is kept and started by the update's worker once the update ends;
//   - pollInterval() / pollWhile(): the worker's 1.0 s poll (tests shorten
//     it), which also ends when the downloader is destroyed;
//   - its own state lives in SozaiRun (declared here, defined by the
//     download module), reached through sozai().
// Nothing else of the update (its positions, flags, worker) is for the
// download run.
//
// Threads: the shared instance lives to the end of the process. Callbacks
// of the client arrive on the main loop. Progress queries, version checks
// and route calls come on the connection queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "http/route_handlers.h"
#include "store/record.h"
#include "sync/feed_reader.h"
#include "sync/network_access.h"

namespace tessavo {

// Poll interval of the update and download workers.
inline constexpr std::chrono::milliseconds kWorkerPollInterval{1000};
// Number of catalogue tables in an update pass.
inline constexpr int64_t kUpdateTableCount = 11;

// One catalogue table of an update pass: its name in request paths and in
// the date query, and the list its feed fills.
struct UpdateTable {
  const char* name;
  FeedList list;
};
// The tables in the order of a pass (position = access type).
extern const UpdateTable kUpdateTables[kUpdateTableCount];

// Names of the version files in the product data folder.
inline constexpr const char* kLocalVersionFileName = "verFile_DB.txt";
inline constexpr const char* kNewVersionFileName = "New_verFile_DB.txt";
// Server path of the version file.
inline constexpr const char* kServerVersionPath = "/Ver3/DeskTop/verFile_DB.txt";

// The version number of a version text "name=number": the text between the
// first and the next "=", read as a decimal integer (leading blanks and a
// sign allowed, stops at the first non-digit, no digits give 0). A text
// without "=" gives 0.
int64_t versionNumber(std::string_view text);

// State of the single run guard.
enum class RunState : int {
  kIdle,
  kCheckPass,       // check pass under way
  kAwaitingUpdate,  // check pass ended, the owner is about to start the update pass
  kUpdatePass,      // update pass under way
  kDownloadRun,     // material or template download under way
};

// A download request kept while a catalogue update runs, with its own
// arguments (the lists and the kind set for the next request belong to
// others by the time it starts).
struct KeptDownload {
  int64_t kind = 0;                     // download kind (99: template download)
  std::string value;                    // material folder name (kinds 1 to 3)
  std::string fId;                      // level or top-level group id (kinds 1 to 3)
  std::optional<std::string> partsNo;   // product part number (kind 99)
};

// What beginOrKeepDownloadRun did with a request.
enum class DownloadStart {
  kStarted,  // the guard is taken: build the queue now
  kKept,     // kept until the update under way ends
  kRefused,  // another download run is under way (logged)
};

// State of the download run; defined by the download module.
struct SozaiRun;
struct SozaiRunDeleter {
  void operator()(SozaiRun* run) const;
};

class DownloadDataBase : public networkAccessDelegate {
 public:
  // Writes a table's records into the database: position in the pass, records.
  using TableImporter = std::function<void(size_t position, const RecordList& records)>;

  // A downloader on `client` (the shared instance uses the shared client).
  explicit DownloadDataBase(networkAccess& client);
  // Stops and joins the workers; callbacks still posted are not delivered.
  ~DownloadDataBase() override;
  DownloadDataBase(const DownloadDataBase&) = delete;
  DownloadDataBase& operator=(const DownloadDataBase&) = delete;

  // The process-wide downloader, created on first use (thread-safe).
  static DownloadDataBase& getSingleton();

  // --- Record lists (the thread of the piece of work under way) ---

  // Replaces / empties all fifteen lists (the same here: new empty lists).
  void initArr();
  void resetArr();
  // The lists and the reader.
  FeedLists& lists() { return lists_; }
  FeedReader& reader() { return reader_; }
  // Clears the text buffer and reads `document` into the lists.
  bool readFeed(std::string_view document) { return reader_.read(document); }

  // --- Run guard (any thread) ---

  RunState runState() const { return static_cast<RunState>(run_.load()); }
  // Takes the guard for a download run; false (nothing to do) while an
  // update or another download run is under way.
  bool tryBeginDownloadRun();
  // Releases the guard taken by tryBeginDownloadRun.
  void endDownloadRun();
  // Takes the guard for a download run (kStarted). While a catalogue update
  // (check pass, update pass or the wait between them) is under way, keeps
  // `request` in place of any request kept before (logged) and returns
  // kKept: the update's worker starts it when the update ends. Refuses
  // (logged) while another download run is under way. Any thread.
  DownloadStart beginOrKeepDownloadRun(KeptDownload request);

  // --- Catalogue update ---

  // Version check, on the calling thread (blocks for one fetch): 1 when the
  // server's version number is greater than the local one (its text is then
  // written to the new version file), else 0.
  int isDownLoadData();
  // The owner told at the end of each pass (non-owning). Any thread.
  void setDelegate(DownloadDataBaseDelegate* delegate) { delegate_ = delegate; }
  // Starts a check pass on a new worker thread and returns at once. Starts
  // nothing (logged) while an update or a download run is under way.
  void chk_update_tables();
  // Starts the update pass after a check pass (main loop). Starts nothing
  // (logged) while another pass or a download run is under way.
  void update_tables();
  // The progress count of "/dbAccess/UPDATE_STATUS_DB": 1 during a check
  // pass, 10 before any pass, the remaining tables + paper records during an
  // update pass, 0 from the last table on (the new version is then put in
  // force, unless a table of the pass failed; should the last table fail
  // afterwards, the earlier version is put back). Any thread.
  int64_t getDownLoadCount();

  // networkAccessDelegate (main loop): replies and failures by access type.
  void resultComplateString(int32_t accessType, const std::string& data) override;
  void resultComplateFile(int32_t accessType, ReplyFile& reply) override;
  void errorMessageNetwork(int32_t accessType, int code) override;

  // --- Download run (download_database_sozai.cpp) ---

  // The download kind of the next request (0, 1, 2, 3 or 99).
  void setSoziDownLoadType(int64_t type);
  // Material download of the current kind (connection queue).
  void startSozaiDownLoad(const std::string& value, const std::string& fId);
  // Items left in the download queue; at least 1 while a kept request waits
  // for the update to end. Any thread.
  int64_t getSoziDownLoadCount();
  // Template download of a product part number (connection queue).
  void startTemplateDownLoad(const std::optional<std::string>& partsNo);
  // A reply of access type 19, 20 or 23, in its reply file (main loop).
  void resultDowonloadSozai(ReplyFile& reply);
  // A transport failure of access type 19, 20 or 23 (main loop).
  void downloadFailed(int32_t accessType);
  // The download run's own state.
  SozaiRun& sozai() { return *sozai_; }

  // --- Shared with both runs ---

  networkAccess& client() { return client_; }
  std::chrono::milliseconds pollInterval() const { return pollInterval_.load(); }

  // --- For tests ---

  // Shortens the workers' poll (default kWorkerPollInterval).
  void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }
  // Replaces the importers of the tables (default: the catalogue's importers).
  void setTableImporter(TableImporter importer) { importer_ = std::move(importer); }
  // Time spent on the main loop reading feeds and importing in the last
  // update pass (the work between the polls).
  std::chrono::nanoseconds lastPassWorkTime() const { return std::chrono::nanoseconds(workNanos_.load()); }
  // The part of it spent in the feed reader.
  std::chrono::nanoseconds lastPassReadTime() const { return std::chrono::nanoseconds(readNanos_.load()); }
  // Sleeps in steps of pollInterval() on the calling worker thread until
  // `keepWaiting` turns false (true) or the downloader is being destroyed
  // (false). Used by the update and download workers.
  bool pollWhile(const std::function<bool()>& keepWaiting);

 private:
  static SozaiRun* createSozaiRun(DownloadDataBase& owner);

  void startPass(bool checkPass);
  void updateRunLoop(bool checkPass);
  std::string tableDate(size_t position);
  void handleTableReply(size_t position, const std::string& data);
  void nextGetPaperPictData(const std::string* data);
  void finishPaperTable();
  void promoteVersionIfDue(bool passEnded);
  void revertPromotion();
  bool takeRun(RunState from, RunState to);
  // Ends an update's hold on the guard (update worker): hands the guard to
  // the kept request, which is returned, or releases it.
  std::optional<KeptDownload> endUpdateRun();
  // Builds and starts a kept request's run; the guard is held (update worker).
  void startKeptDownload(const KeptDownload& request);
  // Material and template runs once the guard is held (download module).
  void runSozaiDownLoad(int64_t kind, const std::string& value, const std::string& fId);
  void runTemplateDownLoad(const std::string& partsNo);

  networkAccess& client_;
  FeedLists lists_;
  FeedReader reader_{lists_};
  TableImporter importer_;

  std::atomic<int> run_{static_cast<int>(RunState::kIdle)};
  std::atomic<DownloadDataBaseDelegate*> delegate_{nullptr};
  // The request kept during an update. keptMutex_ also orders the update's
  // release of the guard against keeping a request.
  std::mutex keptMutex_;
  std::optional<KeptDownload> kept_;        // guarded by keptMutex_
  std::atomic<bool> keptWaiting_{false};    // a kept request has not built its queue yet
  std::atomic<std::chrono::milliseconds> pollInterval_{kWorkerPollInterval};

  // Update pass state: single words shared by the main loop, the worker and
  // progress queries.
  std::atomic<bool> updateBase_{false};       // true during a check pass
  std::atomic<int64_t> checkIndex_{0};        // table position
  std::atomic<bool> startUpdateFlag_{false};  // update busy flag
  std::atomic<int64_t> indexPaperPict_{0};    // paper record position
  std::atomic<int64_t> indexSubPaperPict_{0}; // paper field position
  std::atomic<int64_t> paperRecordCount_{0};  // size of paperInfoListArr, for progress queries
  std::atomic<bool> tableFailed_{false};      // a table of this update pass did not arrive
  std::atomic<bool> promotionPending_{false}; // this update pass may put the new version in force
  std::atomic<int64_t> workNanos_{0};
  std::atomic<int64_t> readNanos_{0};
  int64_t emptyPictureFields_ = 0;             // main loop only: empty fields skipped in this paper list
  std::mutex promotionMutex_;
  bool promotedThisPass_ = false;                     // guarded by promotionMutex_
  std::optional<std::string> replacedLocalVersion_;  // guarded by promotionMutex_: local text before the promotion

  // Worker threads and their stop signal.
  std::mutex workerMutex_;
  std::condition_variable workerWake_;
  bool stopping_ = false;  // guarded by workerMutex_
  std::thread updateWorker_;

  std::unique_ptr<SozaiRun, SozaiRunDeleter> sozai_;
};

}  // namespace tessavo
