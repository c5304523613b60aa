// The fields of zip records that the reader reads itself, beside minizip,
// and the numbers of the compression methods.
//
// Zip records are little-endian; an extra field is a row of blocks, each a
// 2-byte header ID and a 2-byte size before that many bytes. The zip64
// extended information block (ID 0x0001) of a central directory record holds
// the 64-bit value of each of its fields that is set to the zip64 marker
// (0xFFFFFFFF), and only of those, in the order uncompressed size, compressed
// size, local header offset (then the disk number, which a single-disk
// archive never marks). minizip reads the zip64 end of central directory
// record and its locator, but leaves these markers in the sizes it reports.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessavo {

// The compression methods of the entries zip/zip_entry_decoder.h decodes, by their number in the records.
inline constexpr unsigned kZipStored = 0;
inline constexpr unsigned kZipDeflate = 8;
inline constexpr unsigned kZipBzip2 = 12;
inline constexpr unsigned kZipLzma = 14;
inline constexpr unsigned kZipZstd = 93;
inline constexpr unsigned kZipXz = 95;

// The little-endian number at `at` of `bytes` (which must hold it).
std::uint16_t zipLe16(std::string_view bytes, std::size_t at);
std::uint32_t zipLe32(std::string_view bytes, std::size_t at);
std::uint64_t zipLe64(std::string_view bytes, std::size_t at);

// The data of the first block with header ID `id` in the extra field
// `extra`; absent when there is none before the end or before a block that
// runs past the end.
std::optional<std::string_view> findExtraBlock(std::string_view extra, std::uint16_t id);

// The values of a central directory record that may be marked for zip64.
struct Zip64Values {
  std::uint64_t uncompressedSize = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  friend bool operator==(const Zip64Values&, const Zip64Values&) = default;
};

// `record` (the 32-bit fields as the record holds them) with each marked
// value read from the zip64 block of the record's extra field `extra`;
// absent when a marked value is missing from it (a damaged record).
std::optional<Zip64Values> withZip64Values(Zip64Values record, std::string_view extra);

}  // namespace tessavo
