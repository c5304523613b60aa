#include "zip/zip_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/log.h"
#include "zip/zip_entry_decoder.h"
#include "zip/zip_entry_names.h"
#include "zip/zip_fields.h"

namespace tessavo {

// The compressed bytes of the current entry, read in pieces: negative on a read error, 0 at their end.
class RawEntrySource {
 public:
  virtual ~RawEntrySource() = default;
  virtual long read(unsigned char* buffer, std::size_t size) = 0;
};

namespace {

// Hosts in "version made by" whose external attributes carry Unix mode bits.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostMacOsX = 19;
// Unix file type bits in the upper half of the external attributes.
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeSymlink = 0120000;
// General-purpose flag bits: an encrypted entry, a name in UTF-8.
constexpr unsigned long kFlagEncrypted = 0x0001;
constexpr unsigned long kFlagUtf8 = 0x0800;
// The signatures of a central directory record and of a local header, and their fixed parts.
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;

unzFile unz(void* zip) { return static_cast<unzFile>(zip); }

bool readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Where the compressed bytes of the current entry begin, read from its
// central record (at unzGetOffset64) and its local header; absent when either
// cannot be read (archives with bytes before their first entry among them).
std::optional<std::uint64_t> dataOffsetOfCurrent(unzFile zip, int fd) {
  const std::uint64_t central = unzGetOffset64(zip);
  char record[kCentralBytes];
  const std::string_view fields(record, sizeof record);
  if (!readAt(fd, record, sizeof record, central) || zipLe32(fields, 0) != kCentralSignature) return std::nullopt;
  std::string extra(zipLe16(fields, 30), '\0');
  if (!readAt(fd, extra.data(), extra.size(), central + sizeof record + zipLe16(fields, 28))) return std::nullopt;
  const auto values = withZip64Values({zipLe32(fields, 24), zipLe32(fields, 20), zipLe32(fields, 42)}, extra);
  if (!values) return std::nullopt;
  const std::uint64_t local = values->localHeaderOffset;
  char head[kLocalBytes];
  const std::string_view headFields(head, sizeof head);
  if (!readAt(fd, head, sizeof head, local) || zipLe32(headFields, 0) != kLocalSignature) return std::nullopt;
  return local + sizeof head + zipLe16(headFields, 26) + zipLe16(headFields, 28);
}

// Through minizip's raw reading, for the methods it accepts.
class MinizipRaw final : public RawEntrySource {
 public:
  explicit MinizipRaw(unzFile zip) : zip_(zip) {
    int method = 0;
    int level = 0;
    open_ = unzOpenCurrentFile2(zip_, &method, &level, 1) == UNZ_OK;
  }
  ~MinizipRaw() override {
    if (open_) unzCloseCurrentFile(zip_);
  }
  bool isOpen() const { return open_; }
  long read(unsigned char* buffer, std::size_t size) override {
    return unzReadCurrentFile(zip_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, UINT32_MAX)));
  }

 private:
  unzFile zip_;
  bool open_ = false;
};

// Straight from the archive file.
class FileRangeRaw final : public RawEntrySource {
 public:
  FileRangeRaw(int fd, std::uint64_t offset, std::uint64_t size) : fd_(fd), offset_(offset), left_(size) {}
  long read(unsigned char* buffer, std::size_t size) override {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    if (want == 0) return 0;
    ssize_t n;
    do {
      n = ::pread(fd_, buffer, want, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;  // the archive ends inside the entry
    offset_ += static_cast<std::uint64_t>(n);
    left_ -= static_cast<std::uint64_t>(n);
    return static_cast<long>(n);
  }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

}  // namespace

// ---------------------------------------------------------------- the archive

std::unique_ptr<ZipArchive> ZipArchive::open(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unzClose(zip);
    return nullptr;
  }
  return std::unique_ptr<ZipArchive>(new ZipArchive(zip, fd));
}

ZipArchive::ZipArchive(void* zip, int fd) : zip_(zip), fd_(fd) {}

ZipArchive::~ZipArchive() {
  ::close(fd_);
  unzClose(unz(zip_));
}

bool ZipArchive::moved(int rc) {
  listError_ = rc == UNZ_END_OF_LIST_OF_FILE ? 0 : rc;
  return rc == UNZ_OK;
}

bool ZipArchive::first() { return moved(unzGoToFirstFile(unz(zip_))); }

bool ZipArchive::next() { return moved(unzGoToNextFile(unz(zip_))); }

std::optional<ZipEntry> ZipArchive::entry() {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(unz(zip_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  std::string raw(info.size_filename, '\0');
  std::string extra(info.size_file_extra, '\0');
  if (unzGetCurrentFileInfo64(unz(zip_), &info, raw.data(), raw.size() + 1, extra.data(), extra.size(), nullptr, 0) !=
      UNZ_OK) {
    return std::nullopt;
  }
  // minizip leaves the zip64 markers in the sizes; the values are in the extra field.
  const auto sizes = withZip64Values({info.uncompressed_size, info.compressed_size, 0}, extra);
  if (!sizes) return std::nullopt;
  ZipEntry entry;
  entry.name = entryNameAsUtf8(raw, (info.flag & kFlagUtf8) != 0, extra);
  entry.compressedSize = sizes->compressedSize;
  entry.uncompressedSize = sizes->uncompressedSize;
  entry.crc = static_cast<std::uint32_t>(info.crc);
  entry.method = info.compression_method;
  entry.encrypted = (info.flag & kFlagEncrypted) != 0;
  const unsigned host = static_cast<unsigned>(info.version >> 8);
  entry.symlink = (host == kHostUnix || host == kHostMacOsX) && ((info.external_fa >> 16) & kTypeMask) == kTypeSymlink;
  return entry;
}

std::unique_ptr<ZipEntryData> ZipArchive::openData(const ZipEntry& entry) {
  // Read from the file directly (in large pieces, without minizip's copy);
  // through minizip where that fails for the methods it accepts.
  std::unique_ptr<RawEntrySource> raw;
  bool onAnyThread = false;
  if (const auto offset = dataOffsetOfCurrent(unz(zip_), fd_)) {
    raw = std::make_unique<FileRangeRaw>(fd_, *offset, entry.compressedSize);
    onAnyThread = true;
  } else if (entry.method == kZipStored || entry.method == kZipDeflate || entry.method == kZipBzip2) {
    auto minizip = std::make_unique<MinizipRaw>(unz(zip_));
    if (minizip->isOpen()) raw = std::move(minizip);
  }
  if (!raw) {
    logFormat("unzip: entry \"%s\" cannot be opened", entry.name.c_str());
    return nullptr;
  }
  std::unique_ptr<EntryDecoder> decoder = makeEntryDecoder(static_cast<unsigned>(entry.method), entry.uncompressedSize);
  if (!decoder) {
    logFormat("unzip: entry \"%s\" cannot be decoded here", entry.name.c_str());
    return nullptr;
  }
  return std::unique_ptr<ZipEntryData>(new ZipEntryData(entry, std::move(raw), std::move(decoder), onAnyThread));
}

// ---------------------------------------------------------------- an entry's bytes

ZipEntryData::ZipEntryData(const ZipEntry& entry, std::unique_ptr<RawEntrySource> raw,
                           std::unique_ptr<EntryDecoder> decoder, bool onAnyThread)
    : entry_(entry), onAnyThread_(onAnyThread), raw_(std::move(raw)), decoder_(std::move(decoder)) {}

ZipEntryData::~ZipEntryData() = default;

ZipEntryData::Result ZipEntryData::readAll(const Sink& sink) {
  const char* name = entry_.name.c_str();
  const auto damaged = [name](const char* why) {
    logFormat("unzip: entry \"%s\" is damaged (%s); nothing written", name, why);
    return Result::kDamaged;
  };
  // Left uninitialised: every byte is written before it is read.
  const auto in = std::make_unique_for_overwrite<unsigned char[]>(kZipReadBytes);
  const auto out = std::make_unique_for_overwrite<unsigned char[]>(kZipDecodeBufferBytes);
  std::uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t inStart = 0;
  std::size_t inEnd = 0;
  bool inputEnded = false;
  for (;;) {
    if (inStart == inEnd && !inputEnded) {
      const long n = raw_->read(in.get(), kZipReadBytes);
      if (n < 0) {
        logFormat("unzip: entry \"%s\" cannot be read (err=%ld)", name, n);
        return Result::kDamaged;
      }
      inputEnded = n == 0;
      inStart = 0;
      inEnd = static_cast<std::size_t>(n);
    }
    const DecodeStep step = decoder_->step(in.get() + inStart, inEnd - inStart, out.get(), kZipDecodeBufferBytes);
    inStart += step.consumed;
    if (step.result == DecodeResult::kFailed) return damaged("its data cannot be decoded");
    if (step.produced > 0) {
      produced += step.produced;
      if (produced > entry_.uncompressedSize) return damaged("longer than listed");
      crc = crc32_z(crc, out.get(), step.produced);
      if (!sink(out.get(), step.produced, produced)) return Result::kStopped;
    }
    if (step.result == DecodeResult::kEnd) break;
    if (step.consumed == 0 && step.produced == 0) {
      if (inputEnded) break;
      if (inStart != inEnd) return damaged("its data cannot be decoded");
    }
  }
  if (produced != entry_.uncompressedSize || crc != entry_.crc) return damaged("its size or CRC does not match");
  return Result::kComplete;
}

}  // namespace tessavo
