#include "route/path_pieces.h"

#include "platform/utf8.h"

namespace tessavo {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape "%XX" at `at` of `text`, or -1 when there is none.
int escapeAt(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return -1;
  const int high = hexDigit(text[at + 1]);
  const int low = hexDigit(text[at + 2]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters that stay as they are in an encoded path: unreserved, "/", ":",
// and the sub-delimiters but "&" and "=", which split the items of a request.
constexpr bool staysInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':  // sub-delims
    case ':':
    case '/':
      return true;
    default:
      return false;
  }
}

// staysInPath for every byte, looked up once per byte of a path.
struct PathCharacterTable {
  bool keep[256];
  constexpr PathCharacterTable() : keep() {
    for (int c = 0; c < 256; ++c) keep[c] = staysInPath(static_cast<unsigned char>(c));
  }
};
constexpr PathCharacterTable kPathCharacters;

}  // namespace

std::vector<std::string> splitAll(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    // The rest is added even when empty, so n separators always give n + 1 pieces: "a&&b" gives
    // "a", "" and "b", and "a&" gives "a" and "".
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::string> atPart(std::string_view path) {
  const size_t first = path.find('@');
  if (first == std::string_view::npos) return std::nullopt;
  // Without a second "@" the part runs to the end. A path ending in its only "@" gives an empty
  // string, not an absent one.
  const size_t second = path.find('@', first + 1);
  return std::string(
      path.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

std::vector<std::string> pathItems(std::string_view atPartText) { return splitAll(atPartText, '&'); }

std::optional<std::string> itemValue(std::string_view item) {
  const size_t first = item.find('=');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = item.find('=', first + 1);
  return std::string(
      item.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

// The index counts from 0: for "/x@a=1&b=2", index 1 gives "2".
std::optional<std::string> itemValueAt(std::string_view path, size_t index) {
  auto part = atPart(path);
  if (!part) return std::nullopt;
  auto items = pathItems(*part);
  if (index >= items.size()) return std::nullopt;
  return itemValue(items[index]);
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int byte = escapeAt(text, i);
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::string decodeEscapes(std::string_view text, Escapes which) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const int byte = escapeAt(text, i);
    if (byte < 0) {
      out += text[i++];
      continue;
    }
    if (byte < 0x80) {
      if (which == Escapes::kAll) {
        out += static_cast<char>(byte);
      } else {
        out.append(text, i, 3);
      }
      i += 3;
      continue;
    }
    // A character of bytes >= 0x80: decoded only when its escapes spell it whole.
    std::string sequence(1, static_cast<char>(byte));
    const size_t length = utf8SequenceLength(static_cast<unsigned char>(byte));
    for (size_t k = 1; k < length; ++k) {
      const int next = escapeAt(text, i + 3 * k);
      if (next < 0) break;
      sequence += static_cast<char>(next);
    }
    if (length > 0 && sequence.size() == length && isValidUtf8(sequence)) {
      out += sequence;
      i += 3 * length;
    } else {
      out.append(text, i, 3);
      i += 3;
    }
  }
  return out;
}

void appendPercentEncodedPath(std::string& out, std::string_view path) {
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

std::string percentEncodedPath(std::string_view path) {
  std::string encoded;
  encoded.reserve(path.size() + path.size() / 4);
  appendPercentEncodedPath(encoded, path);
  return encoded;
}

}  // namespace tessavo
