// Fuzzes zip entry names through the unpack guard: builds an archive whose
// entries carry the input's names, unpacks it into a target folder that also
// holds symbolic links leading out, and stops when anything was written
// outside the target, a link was followed out, or a link was created.
//
// Input: entries separated by "\n"; the first byte of each picks its kind
// (low two bits: 0 deflated file, 1 folder, 2 symbolic link, 3 stored file;
// bit 2: the name goes without the UTF-8 flag), the rest is the entry name.
// Bit 3: the rest is split at its first "\t" into the header name and the
// name of a Unicode Path field (0x7075) made for it, which the entry then
// carries; with bit 4 as well, the text after the "\t" is the extra field
// itself, byte for byte, so that malformed fields are tried too.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/utf8.h"
#include "zip/zip_unpacker.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEntries = 16;
constexpr const char* kVictimText = "untouched";
// The most an extra field holds (its size is 16 bits), and the head of a Unicode Path field before its name.
constexpr size_t kMaxExtra = 0xFFFF;
constexpr size_t kUnicodePathHead = 4 + 1 + 4;

void require(bool condition) {
  if (!condition) std::abort();
}

// The scratch area: outer/ holds target/, outside/, victim.txt and the archive.
struct Sandbox {
  fs::path outer;
  fs::path target;
  fs::path outside;
  fs::path victim;
  fs::path archive;

  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tessavo-fuzz-zip-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    outer = pattern;
    target = outer / "target";
    outside = outer / "outside";
    victim = outer / "victim.txt";
    archive = outer / "archive.zip";
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(outer, ec);
  }

  // Fresh target with links leading out; the outside folder empty.
  void reset() {
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::remove_all(outside, ec);
    fs::create_directories(target);
    fs::create_directories(outside);
    require(tessavo::writeFileAtomically(victim.string(), kVictimText).ok());
    fs::create_directory_symlink(outside, target / "out");
    fs::create_symlink(victim, target / "victim");
  }

  // Nothing beside the fixed entries in outer/, outside/ empty, victim unchanged,
  // and no symbolic link in the target besides the two placed there.
  void check() const {
    for (const auto& entry : fs::directory_iterator(outer)) {
      const auto name = entry.path().filename();
      require(name == "target" || name == "outside" || name == "victim.txt" || name == "archive.zip");
    }
    require(fs::is_empty(outside));
    require(tessavo::readWholeFile(victim.string()).value_or("") == kVictimText);
    for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_symlink()) {
        const auto name = it->path().lexically_relative(target);
        require(name == "out" || name == "victim");
      }
    }
  }
};

Sandbox& sandbox() {
  static Sandbox box;
  return box;
}

// One entry of the input.
struct FuzzEntry {
  uint8_t kind = 0;
  std::string name;                      // the header name
  std::string extra;                     // both headers' extra field
  std::optional<std::string> fieldName;  // the name of the Unicode Path field made for it
};

// A Unicode Path field naming `utf8Name` for the header name `raw`.
std::string unicodePathField(std::string_view raw, std::string_view utf8Name) {
  const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  const size_t size = 1 + 4 + utf8Name.size();
  std::string field = {0x75, 0x70, static_cast<char>(size & 0xFF), static_cast<char>(size >> 8), 1};
  for (int shift = 0; shift < 32; shift += 8) field += static_cast<char>((crc >> shift) & 0xFF);
  return field += utf8Name;
}

FuzzEntry parseEntry(std::string_view piece) {
  FuzzEntry entry;
  entry.kind = static_cast<uint8_t>(piece[0]);
  std::string_view name = piece.substr(1);
  if ((entry.kind & 8) != 0) {
    const size_t tab = name.find('\t');
    std::string_view after = tab == std::string_view::npos ? std::string_view() : name.substr(tab + 1);
    name = name.substr(0, tab);
    // minizip writes the name up to its first NUL; the field's CRC is of what it writes.
    name = name.substr(0, name.find('\0'));
    if ((entry.kind & 16) != 0) {
      entry.extra = after.substr(0, kMaxExtra);
    } else {
      entry.fieldName = std::string(after.substr(0, kMaxExtra - kUnicodePathHead));
      entry.extra = unicodePathField(name, *entry.fieldName);
    }
  }
  entry.name = std::string(name);
  return entry;
}

void addEntry(zipFile zip, uint8_t kind, const std::string& name, const std::string& extra) {
  static constexpr unsigned long kMadeByUnix = (3u << 8) | 30u;
  zip_fileinfo info{};
  int method = Z_DEFLATED;
  std::string content = "content of " + name;
  switch (kind & 3) {
    case 1:
      info.external_fa = (040755ul << 16) | 0x10;
      method = 0;
      content.clear();
      break;
    case 2:
      info.external_fa = 0120777ul << 16;
      method = 0;
      content = "../../outside";
      break;
    case 3:
      method = 0;
      [[fallthrough]];
    default:
      info.external_fa = 0100644ul << 16;
      break;
  }
  const auto extraSize = static_cast<uInt>(extra.size());
  zipOpenNewFileInZip4_64(zip, name.c_str(), &info, extra.data(), extraSize, extra.data(), extraSize, nullptr, method,
                          method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                          nullptr, 0, kMadeByUnix, (kind & 4) != 0 ? 0 : 0x0800, 0);
  zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
  zipCloseFileInZip(zip);
}

// The guard's own promise: a name it accepts is relative and has no ".." component.
void checkSafeName(std::string_view name) {
  if (!tessavo::isSafeEntryName(name)) return;
  require(!name.empty() && name.front() != '/');
  for (const auto& piece : fs::path(std::string(name))) require(piece != "..");
}

// The names of `entry`: read without the flag, a name is always UTF-8; a
// Unicode Path field made for the header name gives its name when that is
// UTF-8; and the guard keeps its promise for the header name and that name.
void checkNames(const FuzzEntry& entry) {
  const std::string name = tessavo::entryNameAsUtf8(entry.name, false, entry.extra);
  require(tessavo::isValidUtf8(name));
  if (entry.fieldName && !entry.fieldName->empty() && tessavo::isValidUtf8(*entry.fieldName)) {
    require(name == *entry.fieldName);
  }
  checkSafeName(entry.name);
  checkSafeName(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<FuzzEntry> entries;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && entries.size() < kMaxEntries) {
    const size_t end = rest.find('\n');
    const std::string_view piece = rest.substr(0, end);
    if (!piece.empty()) entries.push_back(parseEntry(piece));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (const FuzzEntry& entry : entries) checkNames(entry);

  Sandbox& box = sandbox();
  box.reset();
  zipFile zip = zipOpen64(box.archive.c_str(), APPEND_STATUS_CREATE);
  require(zip != nullptr);
  for (const FuzzEntry& entry : entries) addEntry(zip, entry.kind, entry.name, entry.extra);
  zipClose(zip, nullptr);

  tessavo::unpackArchive(box.archive.string(), box.target.string());
  box.check();
  return 0;
}
