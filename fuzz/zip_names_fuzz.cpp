// Fuzzes zip entry names through the unpack guard: builds an archive whose
// entries carry the input's names, unpacks it into a target folder that also
// holds symbolic links leading out, and stops when anything was written
// outside the target, a link was followed out, or a link was created.
//
// Input: entries separated by "\n"; the first byte of each picks its kind
// (low two bits: 0 deflated file, 1 folder, 2 symbolic link, 3 stored file;
// bit 2: the name goes without the UTF-8 flag), the rest is the entry name.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "route/path_pieces.h"
#include "sync/zip_unpacker.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEntries = 16;
constexpr const char* kVictimText = "untouched";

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

void addEntry(zipFile zip, uint8_t kind, const std::string& name) {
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
  zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                          method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                          nullptr, 0, kMadeByUnix, (kind & 4) != 0 ? 0 : 0x0800, 0);
  zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
  zipCloseFileInZip(zip);
}

// The guard's own promise: a name it accepts is relative and has no ".."
// component; and a name read without the flag is always UTF-8.
void checkGuard(std::string_view name) {
  require(tessavo::isValidUtf8(tessavo::entryNameAsUtf8(name, false)));
  if (!tessavo::isSafeEntryName(name)) return;
  require(!name.empty() && name.front() != '/');
  for (const auto& piece : fs::path(std::string(name))) require(piece != "..");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessavo::setLogSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::pair<uint8_t, std::string>> entries;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && entries.size() < kMaxEntries) {
    const size_t end = rest.find('\n');
    const std::string_view piece = rest.substr(0, end);
    if (!piece.empty()) entries.emplace_back(static_cast<uint8_t>(piece[0]), std::string(piece.substr(1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (const auto& [kind, name] : entries) checkGuard(name);

  Sandbox& box = sandbox();
  box.reset();
  zipFile zip = zipOpen64(box.archive.c_str(), APPEND_STATUS_CREATE);
  require(zip != nullptr);
  for (const auto& [kind, name] : entries) addEntry(zip, kind, name);
  zipClose(zip, nullptr);

  tessavo::unpackArchive(box.archive.string(), box.target.string());
  box.check();
  return 0;
}
