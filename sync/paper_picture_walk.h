// The paper-picture walk of the catalogue update pass.
//
// Between reading the paper_infos feed and importing it, the update pass
// fetches every picture its records name (sync/paper_pictures.h), one server
// request at a time: each record's picture fields in fetch order, the
// optional ones only when they hold a server path; an always-fetched field
// without a path is counted and logged once per walk, a refused path is
// logged and passed over. Each reply is handed to the walk's keeper with the
// path it answers; a failed fetch is skipped. The walk has ended once it has
// passed the last record, or stops where the keeper says so.
//
// Threads: begin and onPicture run on the main loop (the pass's replies);
// position from any thread, also with the update pass's own lock held (this
// walk's lock is always taken after that one, never before).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/mutex.h"
#include "store/record.h"

namespace tessavo {

class PaperPictureWalk {
 public:
  // Asks the catalogue server for the picture at `path`; its reply is handed to onPicture.
  using Fetch = std::function<void(const std::string& path)>;
  // Keeps the picture `bytes` that the server sent for `path`; false stops
  // the walk there (neither the pictures left nor the records are to be kept).
  using Keep = std::function<bool(const std::string& path, const std::string& bytes)>;

  // What a step of the walk came to.
  enum class Step {
    kAsked,    // the next picture was asked for
    kEnded,    // the walk has passed the last record
    kStopped,  // the keeper stopped it
  };

  // A walk over `papers` (the pass's paper list, which must outlive this
  // object and stay unchanged while a walk is under way) through `fetch`
  // and `keep`.
  PaperPictureWalk(const RecordList& papers, Fetch fetch, Keep keep);
  PaperPictureWalk(const PaperPictureWalk&) = delete;
  PaperPictureWalk& operator=(const PaperPictureWalk&) = delete;

  // Where the walk stands, for the progress count: the paper records of the
  // walk (0 before one begins) and the record it is on (-1 before the first,
  // `records` once past the last).
  struct Position {
    int64_t records = 0;
    int64_t record = 0;
  };
  Position position();

  // Back to no walk (the pass's lists were emptied).
  void reset();
  // Starts a walk over the paper list as it is now and asks for its first
  // picture (kEnded: there was nothing to fetch).
  Step begin();
  // The reply to the picture last asked for (null: its fetch failed, logged
  // here): kept, then the next picture asked for. kEnded also for a reply
  // that comes after the walk's end.
  Step onPicture(const std::string* data);

 private:
  Step step(const std::string* data);
  void moveTo(int64_t record, int64_t field);

  const RecordList& papers_;
  const Fetch fetch_;
  const Keep keep_;
  int64_t emptyFields_ = 0;  // main loop only: always-fetched fields without a path in this walk

  Mutex mutex_;
  int64_t records_ GUARDED_BY(mutex_) = 0;  // paper records of this walk
  int64_t record_ GUARDED_BY(mutex_) = 0;   // paper record position
  int64_t field_ GUARDED_BY(mutex_) = 0;    // picture field position
};

}  // namespace tessavo
