#include "store/svg_data.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/utf8.h"
#include "route/path_pieces.h"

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

// The SVG file at `relative` inside `folder`: its text, or absent when it is
// not there, not a file inside the folder, or not UTF-8.
std::optional<std::string> svgText(const std::string& folder, const std::string& relative) {
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  for (const std::string& component : splitAll(relative, '/')) {
    if (component == "..") return std::nullopt;
  }
  try {
    // A leading "/" is one more separator, not an absolute path.
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(folder + "/" + relative, ec);
    if (ec || !liesInside(file, base) || !fs::is_regular_file(file, ec)) return std::nullopt;
    auto text = readWholeFile(file.string());
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> SvgData::getSVG(const SvgPaths& paths) const {
  if (!dataFolder_) return std::nullopt;
  if (auto text = svgText(*dataFolder_, paths.path)) return text;
  if (!paths.olderPath) return std::nullopt;
  return svgText(*dataFolder_, *paths.olderPath);
}

}  // namespace tessavo
