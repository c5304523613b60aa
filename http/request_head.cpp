/*
 * Turns the lines of a request head into method, target, version and fields, and looks fields up
 * without regard to letter case. addLine sends the first non-empty line to parseRequestLine and
 * later ones to parseFieldLine, so lines must be fed in the order they were received. Both check
 * the whole line before storing anything, so a rejected line leaves the head as it was.
 */
#include "http/request_head.h"

#include <algorithm>

#include "platform/ascii.h"

namespace tessavo {
namespace {

// RFC 9110 token characters (method and field names).
bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" digit "." digit.
bool isVersion(std::string_view text) {
  return text.size() == 8 && text.substr(0, 5) == "HTTP/" && isDigit(text[5]) && text[6] == '.' && isDigit(text[7]);
}

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xE3 would be negative without this cast, fall below
    // 0x20 and count as a control character.
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (equalsIgnoringCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

std::optional<std::string> RequestHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

RequestHeadParser::Result RequestHeadParser::addLine(std::string_view line) {
  if (!haveRequestLine_) {
    if (line.empty()) return Result::kNeedMore;
    if (!parseRequestLine(line)) return Result::kRejected;
    haveRequestLine_ = true;
    return Result::kNeedMore;
  }
  if (line.empty()) return Result::kComplete;
  return parseFieldLine(line) ? Result::kNeedMore : Result::kRejected;
}

bool RequestHeadParser::parseRequestLine(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  const size_t second = line.find(' ', first + 1);
  // Exactly two blanks are accepted. In "GET /a HTTP/1.1" they stand at 3 and 6, which gives
  // "GET", "/a" and "HTTP/1.1"; a third blank rejects the line.
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return false;
  std::string_view method = line.substr(0, first);
  std::string_view target = line.substr(first + 1, second - first - 1);
  std::string_view version = line.substr(second + 1);
  // hasControl lets a tab pass because field values may hold one, so the target needs its own tab
  // check.
  if (!isToken(method) || target.empty() || hasControl(target) || target.find('\t') != std::string_view::npos ||
      !isVersion(version)) {
    return false;
  }
  head_.method = method;
  head_.target = target;
  head_.version = version;
  return true;
}

bool RequestHeadParser::parseFieldLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  std::string_view value = trimmed(line.substr(colon + 1));
  // The name is not trimmed: a blank before the colon, or a line that starts with a blank, fails
  // the token check. An empty value is accepted.
  if (!isToken(name) || hasControl(value)) return false;
  // Merging here keeps one entry per name, so the first match in RequestHead::field is the whole
  // value. "Accept: a" followed by "accept: b" leaves "Accept" with "a, b".
  for (auto& [key, existing] : head_.fields) {
    if (equalsIgnoringCase(key, name)) {
      existing += ", ";
      existing += value;
      return true;
    }
  }
  head_.fields.emplace_back(std::string(name), std::string(value));
  return true;
}

}  // namespace tessavo
