#include "zip/zip_fields.h"

#include <cassert>

namespace tessavo {
namespace {

// The zip64 extended information block and the marker of a value it holds.
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint64_t kZip64Marker = 0xFFFFFFFF;

}  // namespace

std::uint16_t zipLe16(std::string_view bytes, std::size_t at) {
  assert(at + 2 <= bytes.size());
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t zipLe32(std::string_view bytes, std::size_t at) {
  return zipLe16(bytes, at) | (static_cast<std::uint32_t>(zipLe16(bytes, at + 2)) << 16);
}

std::uint64_t zipLe64(std::string_view bytes, std::size_t at) {
  return zipLe32(bytes, at) | (static_cast<std::uint64_t>(zipLe32(bytes, at + 4)) << 32);
}

std::optional<std::string_view> findExtraBlock(std::string_view extra, std::uint16_t id) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t size = zipLe16(extra, at + 2);
    if (size > extra.size() - at - 4) return std::nullopt;
    if (zipLe16(extra, at) == id) return extra.substr(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

std::optional<Zip64Values> withZip64Values(Zip64Values record, std::string_view extra) {
  std::uint64_t* const fields[] = {&record.uncompressedSize, &record.compressedSize, &record.localHeaderOffset};
  std::optional<std::string_view> block;
  std::size_t at = 0;
  for (std::uint64_t* field : fields) {
    if (*field != kZip64Marker) continue;
    if (!block) block = findExtraBlock(extra, kZip64ExtraId);
    if (!block || at + 8 > block->size()) return std::nullopt;
    *field = zipLe64(*block, at);
    at += 8;
  }
  return record;
}

}  // namespace tessavo
