#include "pictures/file_url.h"

#include "route/path_pieces.h"

namespace tessavo {
namespace {

constexpr std::string_view kFileScheme = "file://";

}  // namespace

void appendFileUrl(std::string& out, std::string_view absolutePath, bool isFolder) {
  out += kFileScheme;
  appendPercentEncodedPath(out, absolutePath);
  if (isFolder && out.back() != '/') out.push_back('/');
}

std::string fileUrl(std::string_view absolutePath, bool isFolder) {
  std::string url;
  url.reserve(kFileScheme.size() + absolutePath.size() + absolutePath.size() / 4 + 1);
  appendFileUrl(url, absolutePath, isFolder);
  return url;
}

std::string listedAddress(std::string_view recorded) {
  if (!recorded.starts_with(kFileScheme)) return std::string(recorded);
  std::string url(kFileScheme);
  appendPercentEncodedPath(url, recorded.substr(kFileScheme.size()));
  return url;
}

}  // namespace tessavo
