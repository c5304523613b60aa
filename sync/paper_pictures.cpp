#include "sync/paper_pictures.h"

#include <array>
#include <filesystem>

#include "platform/files.h"
#include "platform/log.h"

namespace tessavo {
namespace fs = std::filesystem;

std::string_view pictureFieldValue(const Record& paper, size_t index) {
  // The field names as keys, made once.
  static const std::array<std::string, kPaperPictureFieldCount> keys = [] {
    std::array<std::string, kPaperPictureFieldCount> k;
    for (size_t i = 0; i < kPaperPictureFieldCount; ++i) k[i] = kPaperPictureFields[i];
    return k;
  }();
  if (index >= kPaperPictureFieldCount) return {};
  auto it = paper.find(keys[index]);
  return it == paper.end() ? std::string_view() : std::string_view(it->second);
}

bool fetchablePicturePath(std::string_view path) {
  if (path.empty()) return false;  // nothing to fetch; the caller counts these
  bool ok = path.front() == '/' && path.find('\0') == std::string_view::npos;
  // Compares whole segments, so "/a/../b" is refused at its third segment (after "" and "a"),
  // while "/a..b" passes.
  for (size_t start = 0; ok && start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") ok = false;
    start = end + 1;
  }
  if (!ok) logLine("Paper picture path refused (outside the data folder): " + std::string(path));
  return ok;
}

Status storePaperPicture(const std::optional<std::string>& folder, const std::string& path, const std::string& bytes) {
  if (!fetchablePicturePath(path)) return Status::invalidArgument("picture path refused");
  if (!folder) return Status::ioError("no data folder");
  try {
    const fs::path target = fs::path(*folder + path).lexically_normal();
    if (target.filename().empty()) {
      logLine("Paper picture path names a folder; not stored: " + path);
      return Status::invalidArgument("picture path names a folder");
    }
    // A link inside the data folder must not lead the write out of it.
    const fs::path base = fs::weakly_canonical(*folder);
    const fs::path parent = fs::weakly_canonical(target.parent_path());
    auto rel = parent.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") {
      logLine("Paper picture path refused (outside the data folder): " + path);
      return Status::invalidArgument("picture path refused");
    }
    fs::create_directories(parent);
    if (Status written = writeFileAtomically((parent / target.filename()).string(), bytes); !written.ok()) {
      logLine("Could not store the paper picture " + path);
      diagnosticLine(written.message());
      return written;
    }
    return Status();
  } catch (const std::exception& e) {
    logLine("Could not store the paper picture " + path + ": " + e.what());
    return Status::ioError(e.what());
  }
}

}  // namespace tessavo
