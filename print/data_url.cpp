/*
 * Turns a data URL into the bytes it carries, in one pass from header to data. The text before the
 * first comma only decides whether base64 applies; the text after it is percent-decoded and then,
 * if marked, base64-decoded. Failures, running out of memory included, come back as an absent
 * result, while empty data gives an empty string.
 */
#include "print/data_url.h"

#include <array>
#include <cstdint>
#include <new>

#include "platform/ascii.h"

namespace tessavo {
namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kBase64Marker = ";base64";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percentDecodeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text: "%41" passes at i = 0 because 2 < 3, while a
    // cut-off "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool isAsciiWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::optional<std::string> decodeBase64(std::string_view text) {
  static const std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return values;
  }();
  std::string data;
  data.reserve(text.size());
  for (char c : text) {
    if (!isAsciiWhiteSpace(c)) data += c;
  }
  // Padding counts only when it completes a group of four: "TWE=" becomes "TWE", but "TWE==" keeps
  // its "=" and fails the table lookup below.
  if (data.size() % 4 == 0) {
    for (int i = 0; i < 2 && !data.empty() && data.back() == '='; ++i) data.pop_back();
  }
  // One leftover character holds 6 bits, too few for a byte.
  if (data.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    const int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    // At most 12 bits are pending here, so older bits may shift out of the buffer harmlessly.
    // "TWE" gives 18 bits: two bytes, "Ma", and 2 bits dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> decodeDataUrl(std::string_view url) {
  try {
    if (url.size() < kScheme.size() || !equalsIgnoringCase(url.substr(0, kScheme.size()), kScheme)) {
      return std::nullopt;
    }
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view header = url.substr(kScheme.size(), comma - kScheme.size());
    while (!header.empty() && isAsciiWhiteSpace(header.back())) header.remove_suffix(1);
    const bool base64 = header.size() >= kBase64Marker.size() &&
                        equalsIgnoringCase(header.substr(header.size() - kBase64Marker.size()), kBase64Marker);
    // Percent-decoding comes first, so an escaped "%2B" or "%3D" reaches the base64 step as "+" or
    // "=".
    std::string data = percentDecodeBytes(url.substr(comma + 1));
    if (!base64) return data;
    return decodeBase64(data);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tessavo
