// Test helper: writes zip archives with chosen entry names, methods and
// attributes through minizip's writer, so that tests can craft the archives
// a server might send (unsafe names, links, damaged data).
#pragma once

#include <zip.h>

#include <string>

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
  // A folder entry; `name` should end with "/".
  ZipBuilder& folder(const std::string& name) { return entry(name, "", 0, kUtf8Flag, (040755ul << 16) | 0x10); }
  // A symbolic-link entry whose content is the link target, as Info-ZIP
  // writes it on `host` (macOS archivers write host 19).
  ZipBuilder& symlink(const std::string& name, const std::string& target, unsigned host = kHostUnix) {
    return entry(name, target, 0, kUtf8Flag, 0120777ul << 16, host);
  }

  void close() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
    zip_ = nullptr;
  }

 private:
  ZipBuilder& entry(const std::string& name, const std::string& content, int method, unsigned long flags,
                    unsigned long externalAttributes, unsigned host = kHostUnix) {
    if (zip_ == nullptr) return *this;
    zip_fileinfo info{};
    info.external_fa = externalAttributes;
    zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                            method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                            nullptr, 0, madeBy(host), flags, 0);
    zipWriteInFileInZip(zip_, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip_);
    return *this;
  }

  zipFile zip_;
};

}  // namespace tessavo::testing
