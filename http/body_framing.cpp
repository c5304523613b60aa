/*
 * Turns a request's method and length fields into one plan for reading its body. planBody tests
 * the fields in a fixed order and returns at the first case that fits, using parseDecimalLength
 * for the announced length. parseChunkSize reads the size lines inside a chunked body and is not
 * part of that decision.
 */
#include "http/body_framing.h"

#include "platform/ascii.h"

namespace tessavo {

std::optional<uint64_t> parseDecimalLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 gives exactly the 64-bit maximum and passes, while digit 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (~uint64_t{0} - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<uint64_t> parseChunkSize(std::string_view line) {
  const size_t semicolon = line.find(';');
  std::string_view digits = line.substr(0, semicolon);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // Sixteen hexadecimal digits fill 64 bits exactly, so the loop below needs no overflow test;
  // leading zeros count towards the sixteen. "1A ;x" gives 26.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

BodyPlan planBody(const RequestHead& head) {
  using Kind = BodyPlan::Kind;
  const auto transferEncoding = head.field("Transfer-Encoding");
  const auto contentLength = head.field("Content-Length");
  if (head.method == "POST" || head.method == "PUT") {
    if (transferEncoding && contentLength) return {Kind::kConflictingFraming, 0};
    if (transferEncoding && equalsIgnoringCase(*transferEncoding, "Chunked")) return {Kind::kChunked, kChunkedLength};
    // A coding other than chunked also ends here, as it came without a length.
    if (!contentLength) return {Kind::kMissingLength, 0};
    const auto length = parseDecimalLength(*contentLength);
    if (!length) return {Kind::kUnreadableLength, 0};
    // All bits set is the chunked marker; as an announced length it is unusable.
    if (*length == kChunkedLength) return {Kind::kUnreadableLength, 0};
    if (*length == 0) return {Kind::kNone, 0};
    return {Kind::kCounted, *length};
  }
  if (transferEncoding) return {Kind::kUnexpectedCoding, 0};
  if (contentLength) {
    const auto length = parseDecimalLength(*contentLength);
    if (!length) return {Kind::kUnreadableLength, 0};
    if (*length != 0) return {Kind::kUnexpectedBody, 0};
  }
  return {Kind::kNone, 0};
}

}  // namespace tessavo
