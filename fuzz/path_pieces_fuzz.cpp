// Fuzzes the request path pieces: @-part, items, item values and the
// percent-decoding with its UTF-8 check, on any bytes a client may send as a
// request target. Checks the pieces' own invariants besides memory safety.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "route/path_pieces.h"

namespace {

// Stops the run when an invariant does not hold (libFuzzer saves the input).
void require(bool condition) {
  if (!condition) std::abort();
}

// Every byte of `bytes` as "%XX".
std::string percentEncodeAll(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessavo;
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const auto part = atPart(path);
  require(part.has_value() == (path.find('@') != std::string_view::npos));
  if (part) {
    require(part->find('@') == std::string::npos);
    const auto items = pathItems(*part);
    require(!items.empty());
    size_t joined = items.size() - 1;
    for (size_t i = 0; i < items.size(); ++i) {
      joined += items[i].size();
      require(items[i].find('&') == std::string::npos);
      const auto value = itemValue(items[i]);
      if (value) require(value->find('=') == std::string::npos);
      require(itemValueAt(path, i) == value);
    }
    require(joined == part->size());
    require(!itemValueAt(path, items.size()).has_value());
  }

  const auto decoded = percentDecode(path);
  if (decoded) {
    require(isValidUtf8(*decoded));
    require(decoded->size() <= path.size());
  }
  // The decoding of escapes as sent never fails: UTF-8 stays UTF-8, it agrees
  // with the strict decoding wherever that succeeds on a UTF-8 target, and
  // decoding only the non-ASCII escapes leaves every "%" of an ASCII escape in
  // place. (On a target that is no UTF-8 the strict decoding may join an
  // escape with a raw byte after it into one character; the escapes alone
  // spell none, so they stay as sent.)
  const std::string lenient = decodeEscapes(path, Escapes::kAll);
  const std::string nonAscii = decodeEscapes(path, Escapes::kNonAscii);
  require(lenient.size() <= path.size() && nonAscii.size() <= path.size());
  if (isValidUtf8(path)) require(isValidUtf8(lenient) && isValidUtf8(nonAscii));
  if (decoded && isValidUtf8(path)) require(lenient == *decoded);
  require(decodeEscapes(nonAscii, Escapes::kAll) == lenient);
  // An encoded path holds no byte that splits a request path or ends an
  // address, and decodes to the path again.
  const std::string encoded = percentEncodedPath(path);
  require(encoded.find_first_of("@&=#? ") == std::string::npos);
  if (isValidUtf8(path)) require(decodeEscapes(encoded, Escapes::kAll) == path);
  // Encoding every byte and decoding gives the bytes back exactly when they are UTF-8.
  const auto roundTrip = percentDecode(percentEncodeAll(path));
  require(roundTrip.has_value() == isValidUtf8(path));
  if (roundTrip) require(*roundTrip == path);
  return 0;
}
