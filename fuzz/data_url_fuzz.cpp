// Fuzzes the data URL decoder with any text a "/print/add" body may carry,
// and checks it against base64 text encoded here: a base64 data URL of any
// bytes decodes to exactly those bytes, with or without padding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "print/data_url.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string base64(std::string_view bytes, bool padded) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n =
        (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
    if (padded) out.append(3 - rest, '=');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto decoded = tessavo::decodeDataUrl(input);
  if (decoded && input.find(";base64,") != std::string_view::npos) require(decoded->size() <= input.size());

  const auto padded = tessavo::decodeDataUrl("data:image/png;base64," + base64(input, true));
  require(padded && *padded == input);
  const auto unpadded = tessavo::decodeDataUrl("DATA:;BASE64," + base64(input, false));
  require(unpadded && *unpadded == input);
  return 0;
}
