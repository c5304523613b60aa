// The catalogue version: the server check and the version files.
//
// The product data folder holds the version in force (verFile_DB.txt) and,
// once the server has announced a newer one, that version's text
// (New_verFile_DB.txt). CatalogueVersion compares the two numbers, writes
// the new file, and during an update pass puts the new version in force
// (rename over the old file) unless a table of the pass failed (did not
// arrive, or could not be stored whole); should a table fail after that,
// the earlier text is put back. It has no thread of
// its own: the check runs on its caller (the connection queue), the update
// pass calls it from the main loop, its worker and progress queries. One
// lock, `mutex_`, guards the promotion state and orders every write of the
// version files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "sync/catalogue_client.h"

namespace tessavo {

// Names of the version files in the product data folder.
inline constexpr const char* kLocalVersionFileName = "verFile_DB.txt";
inline constexpr const char* kNewVersionFileName = "New_verFile_DB.txt";
// Server path of the version file.
inline constexpr const char* kServerVersionPath = "/Ver3/DeskTop/verFile_DB.txt";
// Why a table of an update pass failed, as the version's log lines say it.
inline constexpr const char* kTableNotArrived = "a table of the update did not arrive";
inline constexpr const char* kTableNotStored = "a table of the update could not be stored";
inline constexpr const char* kDiskNearlyFull = "the data folder's disk is nearly full";

// The version number of a version text "name=number": the text between the
// first and the next "=", read as a decimal integer (leading blanks and a
// sign allowed, stops at the first non-digit, no digits give 0). A text
// without "=" gives 0.
int64_t versionNumber(std::string_view text);

class CatalogueVersion {
 public:
  // The version files in `dataFolder` (none without one).
  explicit CatalogueVersion(std::optional<std::string> dataFolder) : dataFolder_(std::move(dataFolder)) {}

  // Blocking check through `client` on the calling thread: 1 when the
  // server's version number is greater than the local one (its text is then
  // written to the new version file), else 0.
  int checkServer(const CatalogueClient& client);

  // An update pass begins: it may put the new version in force.
  void beginUpdatePass();
  // A table of the update pass failed for the reason `why` (kTableNotArrived,
  // kTableNotStored, kDiskNearlyFull): the new version is not put in force by this pass, and
  // is taken back if it already was.
  void tableFailed(const char* why);
  // Puts the new version in force when this pass may and no table failed;
  // `passEnded` logs why a failed pass keeps the old one.
  void promoteIfDue(bool passEnded);

 private:
  void revertPromotion(const char* why) REQUIRES(mutex_);
  // The path of the data folder's file `name`.
  std::optional<std::string> dataFile(const char* name) const;

  const std::optional<std::string> dataFolder_;

  Mutex mutex_;
  bool pending_ GUARDED_BY(mutex_) = false;                      // this pass may put the new version in force
  const char* tableFailed_ GUARDED_BY(mutex_) = nullptr;         // why a table of this pass failed
  bool promoted_ GUARDED_BY(mutex_) = false;                     // this pass has put the new version in force
  std::optional<std::string> replacedLocal_ GUARDED_BY(mutex_);  // local text before the promotion
};

}  // namespace tessavo
