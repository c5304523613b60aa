// The download run: material and template downloads.
//
// start() takes a whole request. With the run guard taken (or, when the
// request met a catalogue update, by the update's worker once the update
// ends: startKept) the request's queue is built on the calling thread; the
// download worker then fetches the head item one at a time, polling every
// pollInterval while an item is under way, and the main loop stores (and for
// archives unpacks) each reply and removes the item. Whoever sees the queue
// empty first, the main loop after the last item or the worker, releases
// the guard, so that the next request need not wait for the worker's poll.
//
// Threads: start() on the connection queue, startKept() on the update
// worker, the replies on the main loop, count() anywhere. `mutex_` guards
// the queue, the run's kind, the busy flag, the guard hold and the worker's
// stop signal. The record lists belong to the thread building a queue (the
// guard held).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "sync/catalogue_client.h"
#include "sync/feed_reader.h"
#include "sync/run_guard.h"

namespace tessavo {

class Catalogue;

class DownloadRun {
 public:
  // A run through `client`, whose replies reach `replies` (which hands
  // those of access types 19, 20 and 23 to onItemReply / onItemFailed),
  // unpacking with the caps of `settings`. All must outlive this object.
  DownloadRun(CatalogueClient& client, CatalogueClientDelegate& replies, Catalogue& catalogue, RunGuard& guard,
              const Settings& settings);
  // Stops and joins the worker.
  ~DownloadRun();
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  // Starts `request` (kinds 1, 2, 3, 99; kind 0 has nothing to download,
  // other kinds start nothing), or keeps it when it meets an update, or
  // refuses it (logged) during another download run. Connection queue.
  void start(const DownloadRequest& request);
  // Starts a request the guard was handed to at the end of an update (update worker).
  void startKept(const DownloadRequest& request);
  // Items left in the queue. Any thread.
  int64_t count();
  // Empties the record lists; only while the guard is free (route caller).
  void clearLists();

  // The reply or transport failure of the head item (main loop).
  void onItemReply(ReplyFile& reply);
  void onItemFailed();

  // Asks the worker to stop (the owner's end); nothing starts after.
  void stop();
  // The worker's poll (default kWorkerPollInterval; tests shorten it).
  void setPollInterval(std::chrono::milliseconds interval);

 private:
  void build(const DownloadRequest& request);
  void launch(int64_t kind, std::vector<std::string>& queue);
  void runWorker();
  // Ends the item at the head of the queue, which arrived or failed; releases
  // the guard after the last.
  void finishHead(bool arrived);
  void releaseGuard();

  CatalogueClient& client_;
  CatalogueClientDelegate& replies_;
  Catalogue& catalogue_;
  RunGuard& guard_;
  const Settings& settings_;

  FeedLists lists_;            // see the header comment
  FeedReader reader_{lists_};  // with lists_

  Mutex mutex_;
  CondVar wake_;                                      // with mutex_: stop
  std::deque<std::string> queue_ GUARDED_BY(mutex_);  // head = item being fetched
  int64_t kind_ GUARDED_BY(mutex_) = 0;               // kind of the run under way
  bool fetching_ GUARDED_BY(mutex_) = false;          // from an item's fetch until it is stored and removed
  bool guardHeld_ GUARDED_BY(mutex_) = false;         // this run still holds the run guard
  int64_t arrived_ GUARDED_BY(mutex_) = 0;            // items of this run stored (and unpacked)
  int64_t failed_ GUARDED_BY(mutex_) = 0;             // items of this run that did not arrive
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::chrono::milliseconds pollInterval_ GUARDED_BY(mutex_){kWorkerPollInterval};

  // The worker of the last run: started and joined with the guard held
  // (connection queue or update worker), joined by the destructor.
  std::thread worker_;
};

}  // namespace tessavo
