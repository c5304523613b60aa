// Test helper: writes zip archives with chosen entry names, methods and
// attributes through minizip's writer, so that tests can craft the archives
// a server might send (unsafe names, links, damaged data).
#pragma once

#include <zip.h>

#include <string>
#include <string_view>

namespace tessavo::testing {

class ZipBuilder {
 public:
  // Hosts in "version made by" whose external attributes carry Unix mode bits.
  static constexpr unsigned kHostUnix = 3;
  static constexpr unsigned kHostMacOsX = 19;
  // "Version made by": `host` with zip format version 3.0.
  static constexpr unsigned long madeBy(unsigned host) { return (host << 8) | 30u; }
  // General-purpose flag bit: the name is UTF-8.
  static constexpr unsigned long kUtf8Flag = 0x0800;

  explicit ZipBuilder(const std::string& path) : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {}
  ~ZipBuilder() { close(); }
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  bool isOpen() const { return zip_ != nullptr; }

  // A regular file entry (mode 0644).
  ZipBuilder& file(const std::string& name, const std::string& content, int method = Z_DEFLATED,
                   unsigned long flags = kUtf8Flag) {
    return entry(name, content, method, flags, 0100644ul << 16);
  }
  // A file entry whose header name is the bytes `raw` without the UTF-8
  // flag, with `localExtra` and `centralExtra` as the extra fields of its
  // local header and its central directory record.
  ZipBuilder& legacyFile(const std::string& raw, const std::string& content, const std::string& localExtra,
                         const std::string& centralExtra) {
    return entry(raw, content, Z_DEFLATED, 0, 0100644ul << 16, kHostUnix, localExtra, centralExtra);
  }
  // A folder entry; `name` should end with "/".
  ZipBuilder& folder(const std::string& name) { return entry(name, "", 0, kUtf8Flag, (040755ul << 16) | 0x10); }
  // A symbolic-link entry whose content is the link target, as Info-ZIP
  // writes it on `host` (macOS archivers write host 19).
  ZipBuilder& symlink(const std::string& name, const std::string& target, unsigned host = kHostUnix) {
    return entry(name, target, 0, kUtf8Flag, 0120777ul << 16, host);
  }

  // An Info-ZIP Unicode Path extra field (0x7075) naming `utf8Name` for a
  // header name whose CRC-32 is that of `crcOf`.
  static std::string unicodePathField(std::string_view crcOf, std::string_view utf8Name, unsigned version = 1) {
    const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(crcOf.data()), crcOf.size());
    std::string data(1, static_cast<char>(version));
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>((crc >> shift) & 0xFF);
    data += utf8Name;
    return extraBlock(0x7075, data);
  }
  // One block of an extra field: its ID, the size of `data`, then `data`.
  static std::string extraBlock(unsigned id, std::string_view data) {
    std::string block{static_cast<char>(id & 0xFF), static_cast<char>(id >> 8), static_cast<char>(data.size() & 0xFF),
                      static_cast<char>(data.size() >> 8)};
    return block += data;
  }

  void close() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
    zip_ = nullptr;
  }

 private:
  ZipBuilder& entry(const std::string& name, const std::string& content, int method, unsigned long flags,
                    unsigned long externalAttributes, unsigned host = kHostUnix, const std::string& localExtra = {},
                    const std::string& centralExtra = {}) {
    if (zip_ == nullptr) return *this;
    zip_fileinfo info{};
    info.external_fa = externalAttributes;
    zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, localExtra.data(), static_cast<uInt>(localExtra.size()),
                            centralExtra.data(), static_cast<uInt>(centralExtra.size()), nullptr, method,
                            method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                            nullptr, 0, madeBy(host), flags, 0);
    zipWriteInFileInZip(zip_, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip_);
    return *this;
  }

  zipFile zip_;
};

}  // namespace tessavo::testing
