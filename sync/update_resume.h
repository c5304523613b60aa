// Where the next catalogue update resumes a table whose import did not finish.
//
// A table's feed is asked for from a date: the newest update_at the table
// holds. When an import stops part way (the database failed, the disk
// filled, the service was killed) the rows it did store may be newer than
// rows it did not, so that date would skip the rest for good. Before each
// import the date its feed was asked from is noted in the data folder
// ("update_resume.txt", one "table=date" line per unfinished import); the
// note goes when the import has stored the whole list. The next pass asks
// a noted table from the earlier of the two dates.
//
// Dates are the feed's "YYYY-MM-DD hh:mm:ss" texts, compared as text. Any
// thread; one lock orders every read and write of the note.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/mutex.h"
#include "platform/status.h"

namespace tessavo {

// Name of the note in the product data folder.
inline constexpr const char* kUpdateResumeFileName = "update_resume.txt";

class UpdateResume {
 public:
  // The note in `dataFolder` (none: nothing is noted, and begin fails).
  explicit UpdateResume(std::optional<std::string> dataFolder) : dataFolder_(std::move(dataFolder)) {}

  // The date to ask `table` from: `newest`, or the date of its unfinished
  // import when that is earlier.
  std::string dateFor(const std::string& table, const std::string& newest);
  // Before the import of `table`, whose feed was asked from `asked`: notes
  // it durably (keeping an earlier noted date). Not ok when the note cannot
  // be written; the import must then not start.
  Status begin(const std::string& table, const std::string& asked);
  // The import of `table` stored its whole list: its note goes (a note that
  // cannot be removed only makes the next update ask from earlier).
  void done(const std::string& table);

 private:
  using Notes = std::map<std::string, std::string>;
  std::optional<std::string> notePath() const;
  Notes read() REQUIRES(mutex_);
  Status write(const Notes& notes) REQUIRES(mutex_);

  const std::optional<std::string> dataFolder_;
  Mutex mutex_;
};

}  // namespace tessavo
