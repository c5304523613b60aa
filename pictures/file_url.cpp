/*
 * Builds percent-encoded URL paths and file URLs by appending to a string the caller supplies; the
 * functions that return a string reserve room and then call the appending ones. A "%" in the path
 * is itself encoded, as "%25", so paths must come in unencoded.
 */
#include "pictures/file_url.h"

namespace tessavo {
namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters that stay as they are in a URL path: unreserved, sub-delims, ":", "@", "/".
constexpr bool isPathCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delims
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

// isPathCharacter for every byte, looked up once per byte of a path.
struct PathCharacterTable {
  bool keep[256];
  constexpr PathCharacterTable() : keep() {
    for (int c = 0; c < 256; ++c) keep[c] = isPathCharacter(static_cast<unsigned char>(c));
  }
};
constexpr PathCharacterTable kPathCharacters;

}  // namespace

void appendEncodedUrlPath(std::string& out, std::string_view path) {
  // Start of the run of plain bytes not yet copied. For "/a b" the blank at 2 copies "/a", adds
  // "%20" and moves this to 3; the append after the loop copies "b".
  size_t plainFrom = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (kPathCharacters.keep[c]) continue;
    out.append(path, plainFrom, i - plainFrom);
    const char escape[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
    out.append(escape, 3);
    plainFrom = i + 1;
  }
  out.append(path, plainFrom, path.size() - plainFrom);
}

std::string encodeUrlPath(std::string_view path) {
  std::string encoded;
  encoded.reserve(path.size() + path.size() / 4);
  appendEncodedUrlPath(encoded, path);
  return encoded;
}

void appendFileUrl(std::string& out, std::string_view absolutePath, bool isFolder) {
  out += kFileScheme;
  appendEncodedUrlPath(out, absolutePath);
  // The scheme has just been appended, so back() has a character to read even when the path is
  // empty.
  if (isFolder && out.back() != '/') out.push_back('/');
}

std::string fileUrl(std::string_view absolutePath, bool isFolder) {
  std::string url;
  url.reserve(kFileScheme.size() + absolutePath.size() + absolutePath.size() / 4 + 1);
  appendFileUrl(url, absolutePath, isFolder);
  return url;
}

}  // namespace tessavo
