#include "zip/zip_entry_names.h"

#include <iconv.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/log.h"
#include "platform/utf8.h"
#include "zip/zip_fields.h"

namespace tessavo {
namespace {

// The Info-ZIP Unicode Path field: its header ID and the one version there is.
constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr unsigned char kUnicodePathVersion = 1;
// Its version byte and CRC-32 before the name.
constexpr std::size_t kUnicodePathHead = 5;

// The characters of CP437 bytes 0x80 to 0xFF, as Unicode code points.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code page of names written on a Japanese Windows computer: Shift_JIS
// with the Windows extensions, as glibc's iconv names it.
constexpr const char* kCp932 = "CP932";

// One iconv conversion descriptor, closed with its scope.
class Conversion {
 public:
  Conversion(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Conversion() {
    if (ok()) iconv_close(handle_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle() const { return handle_; }

 private:
  iconv_t handle_;
};

// `raw` converted from CP932 to UTF-8; absent when its bytes are no valid
// CP932 text (a byte no character starts with, a lead byte without its
// trail byte) or when the system offers no CP932 conversion.
std::optional<std::string> cp932AsUtf8(std::string_view raw) {
  Conversion conversion("UTF-8", kCp932);
  if (!conversion.ok()) {
    static std::once_flag logged;
    std::call_once(logged,
                   [] { logLine("unzip: the system offers no CP932 conversion; such names are read as CP437"); });
    return std::nullopt;
  }
  // A CP932 character of one or two bytes is at most three bytes of UTF-8.
  std::string out(raw.size() * 3, '\0');
  char* in = const_cast<char*>(raw.data());
  size_t inLeft = raw.size();
  char* next = out.data();
  size_t outLeft = out.size();
  if (iconv(conversion.handle(), &in, &inLeft, &next, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
    return std::nullopt;
  }
  out.resize(out.size() - outLeft);
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

void appendUtf8(std::string& out, std::uint16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The components of `name` between "/" separators, handed to `visit` until it returns false.
template <typename Visit>
bool everyComponent(std::string_view name, Visit visit) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (!visit(name.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// The name of the first Unicode Path field in `extra` when it counts for an
// entry whose header holds `raw` (see the header).
std::optional<std::string_view> unicodePathName(std::string_view raw, std::string_view extra) {
  const auto data = findExtraBlock(extra, kUnicodePathId);
  if (!data || data->size() <= kUnicodePathHead || static_cast<unsigned char>((*data)[0]) != kUnicodePathVersion) {
    return std::nullopt;
  }
  const auto rawCrc = crc32_z(0L, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  const std::string_view name = data->substr(kUnicodePathHead);
  if (zipLe32(*data, 1) != rawCrc || !isValidUtf8(name)) return std::nullopt;
  return name;
}

}  // namespace

std::string entryNameAsUtf8(std::string_view raw, bool utf8Flag, std::string_view extra) {
  if (const auto name = unicodePathName(raw, extra)) return std::string(*name);
  if (utf8Flag || isValidUtf8(raw)) return std::string(raw);
  if (auto name = cp932AsUtf8(raw)) return std::move(*name);
  std::string out;
  out.reserve(raw.size() * 2);
  for (char ch : raw) {
    const auto byte = static_cast<unsigned char>(ch);
    appendUtf8(out, byte < 0x80 ? byte : kCp437High[byte - 0x80]);
  }
  return out;
}

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
  return everyComponent(name, [](std::string_view piece) { return piece != ".."; });
}

bool isMacMetadataName(std::string_view name) {
  if (name == "__MACOSX" || name.starts_with("__MACOSX/")) return true;
  const std::size_t last = name.find_last_not_of('/');
  if (last == std::string_view::npos) return false;
  const std::size_t slash = name.rfind('/', last);
  const std::string_view file = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  return file.starts_with("._");
}

}  // namespace tessavo
