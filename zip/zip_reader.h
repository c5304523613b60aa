// Reading zip archives: the entry list and each entry's decoded bytes.
//
// A ZipArchive opens one archive file and walks its central directory
// (through minizip) entry by entry. An entry's record is read as it stands,
// its sizes set to the zip64 marker replaced by the values of its zip64 field
// (zip/zip_fields.h), its name read in UTF-8 (zip/zip_entry_names.h). An
// entry's compressed bytes are read straight from the archive file, in large
// pieces, where its local header is found; else through minizip for the
// methods minizip reads itself (archives with bytes before their first
// entry). They are decoded by zip/zip_entry_decoder.h, counted and checked
// against the record's size and CRC; each failure of an entry's data is
// logged here ("unzip: entry ... is damaged ...") and ends only that entry.
// Which entries are written where, and under which caps, is the unpacker's
// (zip/zip_unpacker.h). A ZipArchive is not thread-safe: its list is walked,
// and entries' data opened, on one thread; an entry's data that
// readsOnAnyThread() may then be read on any thread, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessavo {

// The buffer an entry is decoded into, and the read buffer of its compressed bytes.
inline constexpr std::size_t kZipDecodeBufferBytes = 256 * 1024;
inline constexpr std::size_t kZipReadBytes = 64 * 1024;

// What the central directory record says of one entry.
struct ZipEntry {
  std::string name;  // in UTF-8; a folder's ends in "/"
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  unsigned long method = 0;  // the compression method as recorded
  bool encrypted = false;
  bool symlink = false;  // made on Unix or macOS with the symbolic link file type
};

class ZipArchive;
class RawEntrySource;
class EntryDecoder;

// The decoded bytes of one entry, read once from start to end.
class ZipEntryData {
 public:
  // Takes a piece of the entry's bytes and the count of its bytes so far,
  // this piece included; false stops the reading.
  using Sink = std::function<bool(const unsigned char* bytes, std::size_t size, std::uint64_t produced)>;
  enum class Result {
    kComplete,  // every byte was handed over, and size and CRC are the record's
    kDamaged,   // the data cannot be read or decoded, is longer than listed or fails its checks (logged)
    kStopped,   // the sink said stop
  };

  ~ZipEntryData();
  ZipEntryData(const ZipEntryData&) = delete;
  ZipEntryData& operator=(const ZipEntryData&) = delete;

  // Decodes the entry to its end, handing each piece to `sink` (never more
  // bytes in all than the record lists).
  Result readAll(const Sink& sink);
  // True when the bytes are read straight from the archive file (not through
  // the archive's minizip walk), so readAll may run on another thread while
  // the walk goes on.
  bool readsOnAnyThread() const { return onAnyThread_; }

 private:
  friend class ZipArchive;
  ZipEntryData(const ZipEntry& entry, std::unique_ptr<RawEntrySource> raw, std::unique_ptr<EntryDecoder> decoder,
               bool onAnyThread);

  const ZipEntry& entry_;
  const bool onAnyThread_;
  std::unique_ptr<RawEntrySource> raw_;
  std::unique_ptr<EntryDecoder> decoder_;
};

class ZipArchive {
 public:
  // The archive at `path`; null when it is missing or no zip archive
  // (nothing logged: the caller says what it was for).
  static std::unique_ptr<ZipArchive> open(const std::string& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Moves to the first entry of the list, or to the next one: true while on
  // an entry; false at the end of the list or where it breaks off.
  bool first();
  bool next();
  // Why the last first() or next() was false: 0 at the end of the list,
  // else minizip's code of where the list breaks off.
  int listError() const { return listError_; }

  // The record of the entry the walk is on; absent when it cannot be read
  // (a damaged record, a zip64 value missing from its field).
  std::optional<ZipEntry> entry();

  // The bytes of `entry`, the entry the walk is on (which must stay, as
  // must `entry`, while they are read); null, logged, when they cannot be
  // reached or its method has no decoder here.
  std::unique_ptr<ZipEntryData> openData(const ZipEntry& entry);

 private:
  friend class ZipEntryData;
  ZipArchive(void* zip, int fd);
  bool moved(int rc);

  void* zip_;  // minizip's unzFile
  int fd_;     // the archive file, for reading entries' bytes directly
  int listError_ = 0;
};

}  // namespace tessavo
