// State of the downloader's material and template download run.
//
// One run at a time (the downloader's run guard): a request builds the queue
// on the connection queue (a request kept during an update: on the update's
// worker as the update ends), the download worker fetches its head item one at
// a time, and the main loop stores (and for archives unpacks) each reply and
// removes the item. The queue is guarded by `mutex`; the busy flag, the kinds
// and the length are single atomic words. Owned by DownloadDataBase (sozai()).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tessavo {

// The local sub-level list of a top-level group: the `list` reply of
// PictGroupSubLevelInfos for a condition such as "topLevelId=4".
using SubLevelLister = std::function<std::string(const std::string& condition)>;

struct SozaiRun {
  // Kind set by setSoziDownLoadType for the next request (dwType).
  std::atomic<int64_t> requestedKind{0};
  // Kind of the run under way, fixed when its worker starts.
  std::atomic<int64_t> runKind{0};
  // downFlag: true from the start of an item's fetch until it is stored,
  // unpacked and removed from the queue.
  std::atomic<bool> downFlag{false};
  // The run's queue (downSozaiArr once the worker starts); head = item being fetched.
  std::mutex mutex;
  std::deque<std::string> queue;  // guarded by mutex
  // Length of `queue`, for progress queries.
  std::atomic<int64_t> length{0};
  // True while this run holds the downloader's run guard. Whoever sees the
  // queue empty first (the main loop after the last item, or the worker)
  // releases it, so the next request need not wait for the worker's poll.
  std::atomic<bool> guardHeld{false};
  // The download worker of the last run; joined before the next starts and
  // when the downloader goes. Touched, with the run guard held, on the
  // connection queue or on the update worker (a kept request), and by the
  // owner's end.
  std::thread worker;
  // Where the material download of an empty folder name gets the local
  // sub-level list (default: PictGroupSubLevelInfos; tests may replace it
  // before a request).
  SubLevelLister subLevelList;

  // The head item, or absent when the queue is empty.
  std::optional<std::string> head() {
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty()) return std::nullopt;
    return queue.front();
  }
  // Removes the head item (the item just handled).
  void popHead() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!queue.empty()) queue.pop_front();
    length = static_cast<int64_t>(queue.size());
  }
};

}  // namespace tessavo
