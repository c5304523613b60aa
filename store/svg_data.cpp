// PaperInfos::getSVG: SVG files of the parts, read from the product data folder.
#include <filesystem>

#include "platform/files.h"
#include "platform/folders.h"
#include "route/path_pieces.h"
#include "store/paper_infos.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// True when `inner` is `folder` itself or lies below it (both canonical).
bool liesInside(const fs::path& inner, const fs::path& folder) {
  auto innerPart = inner.begin();
  for (auto folderPart = folder.begin(); folderPart != folder.end(); ++folderPart, ++innerPart) {
    if (innerPart == inner.end() || *innerPart != *folderPart) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> PaperInfos::getSVG(const std::string& target) {
  auto part = atPart(target);
  if (!part) return std::nullopt;
  auto relative = percentDecode(*part);
  if (!relative || relative->find('\0') != std::string::npos) return std::nullopt;
  for (const std::string& component : splitAll(*relative, '/')) {
    if (component == "..") return std::nullopt;
  }
  auto folder = productDataFolder();
  if (!folder) return std::nullopt;
  try {
    // A leading "/" is one more separator, not an absolute path.
    std::error_code ec;
    const fs::path base = fs::canonical(*folder, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(*folder + "/" + *relative, ec);
    if (ec || !liesInside(file, base) || !fs::is_regular_file(file, ec)) return std::nullopt;
    auto text = readWholeFile(file.string());
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tessavo
