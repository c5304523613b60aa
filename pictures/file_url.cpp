#include "pictures/file_url.h"

namespace tessavo {
namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters that stay as they are in a URL path: unreserved, sub-delims, ":", "@", "/".
bool isPathCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                  // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')':             // sub-delims
    case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string encodeUrlPath(std::string_view path) {
  std::string encoded;
  encoded.reserve(path.size() + path.size() / 4);
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (isPathCharacter(c)) {
      encoded.push_back(ch);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHexDigits[c >> 4]);
      encoded.push_back(kHexDigits[c & 0x0F]);
    }
  }
  return encoded;
}

std::string fileUrl(std::string_view absolutePath, bool isFolder) {
  std::string url(kFileScheme);
  url += encodeUrlPath(absolutePath);
  if (isFolder && (url.empty() || url.back() != '/')) url.push_back('/');
  return url;
}

}  // namespace tessavo
