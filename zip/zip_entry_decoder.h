// Decoders of zip entry data, one per compression method.
//
// A decoder turns the compressed bytes of one entry, fed in pieces, into the
// entry's bytes, through zlib, libbz2, liblzma and libzstd: Stored (0),
// Deflate (8), BZip2 (12), LZMA (14), Zstandard (93) and XZ (95). It checks
// nothing of the result; the caller counts the bytes and checks the CRC.
// Every decoder's memory is bounded by kMaxDecoderMemoryBytes: data that
// would need more fails. Not thread-safe; one entry per decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessavo {

// The most memory a decoder may take (LZMA and XZ dictionaries, Zstandard windows).
inline constexpr std::uint64_t kMaxDecoderMemoryBytes = 128ULL << 20;

enum class DecodeResult {
  kMore,    // give more input (or, at its end, the data has ended)
  kEnd,     // the compressed data has ended
  kFailed,  // the data is damaged or needs too much memory
};

// What one step did.
struct DecodeStep {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  DecodeResult result = DecodeResult::kMore;
};

class EntryDecoder {
 public:
  virtual ~EntryDecoder() = default;
  // Decodes from `in` into `out`; call again with the rest of the input
  // while it consumes or produces anything. Never consumes past the end of
  // the compressed data.
  virtual DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) = 0;
};

// A decoder for zip compression method `method` of an entry of
// `uncompressedSize` bytes (LZMA data need not mark its end); null when the
// method is not one of the above or its library cannot set it up.
std::unique_ptr<EntryDecoder> makeEntryDecoder(unsigned method, std::uint64_t uncompressedSize);

// True for the methods makeEntryDecoder has a decoder for.
bool isDecodableMethod(unsigned method);

// The name of a compression method for log lines ("Deflate64", "PPMd", ...).
std::string compressionMethodName(unsigned method);

}  // namespace tessavo
