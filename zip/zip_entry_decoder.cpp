#include "zip/zip_entry_decoder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zip/zip_fields.h"

namespace tessavo {
namespace {

// LZMA entries open with a version (2 bytes), a properties length (2 bytes)
// and the LZMA1 properties (5 bytes).
constexpr std::size_t kLzmaHeadBytes = 4;
constexpr std::size_t kLzmaPropertiesBytes = 5;
// Zstandard window limit: 2^27 bytes = kMaxDecoderMemoryBytes.
constexpr int kZstdWindowLogMax = 27;
static_assert((1ULL << kZstdWindowLogMax) == kMaxDecoderMemoryBytes);

// zlib, libbz2 and liblzma count in unsigned int; feed them at most this much.
constexpr std::size_t kMaxPiece = std::numeric_limits<unsigned>::max();

class StoredDecoder final : public EntryDecoder {
 public:
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) override {
    const std::size_t n = std::min(inSize, outSize);
    if (n > 0) std::memcpy(out, in, n);
    return {n, n, DecodeResult::kMore};
  }
};

class DeflateDecoder final : public EntryDecoder {
 public:
  bool open() { return ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~DeflateDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) override {
    stream_.next_in = const_cast<unsigned char*>(in);
    stream_.avail_in = static_cast<unsigned>(std::min(inSize, kMaxPiece));
    stream_.next_out = out;
    stream_.avail_out = static_cast<unsigned>(std::min(outSize, kMaxPiece));
    const unsigned inBefore = stream_.avail_in;
    const unsigned outBefore = stream_.avail_out;
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    DecodeStep s{inBefore - stream_.avail_in, outBefore - stream_.avail_out, DecodeResult::kMore};
    if (rc == Z_STREAM_END) s.result = DecodeResult::kEnd;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) s.result = DecodeResult::kFailed;
    return s;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class Bzip2Decoder final : public EntryDecoder {
 public:
  bool open() { return ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    stream_.avail_in = static_cast<unsigned>(std::min(inSize, kMaxPiece));
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = static_cast<unsigned>(std::min(outSize, kMaxPiece));
    const unsigned inBefore = stream_.avail_in;
    const unsigned outBefore = stream_.avail_out;
    const int rc = BZ2_bzDecompress(&stream_);
    DecodeStep s{inBefore - stream_.avail_in, outBefore - stream_.avail_out, DecodeResult::kMore};
    if (rc == BZ_STREAM_END) s.result = DecodeResult::kEnd;
    if (rc != BZ_OK && rc != BZ_STREAM_END) s.result = DecodeResult::kFailed;
    return s;
  }

 private:
  bz_stream stream_{};
  bool ready_ = false;
};

// liblzma stream of an XZ entry, or of an LZMA entry once its head is read.
class LzmaStream {
 public:
  ~LzmaStream() { lzma_end(&stream_); }
  lzma_stream& get() { return stream_; }
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) {
    stream_.next_in = in;
    stream_.avail_in = inSize;
    stream_.next_out = out;
    stream_.avail_out = outSize;
    const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
    DecodeStep s{inSize - stream_.avail_in, outSize - stream_.avail_out, DecodeResult::kMore};
    if (rc == LZMA_STREAM_END) s.result = DecodeResult::kEnd;
    if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) s.result = DecodeResult::kFailed;
    return s;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class XzDecoder final : public EntryDecoder {
 public:
  bool open() { return lzma_stream_decoder(&stream_.get(), kMaxDecoderMemoryBytes, 0) == LZMA_OK; }
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) override {
    return stream_.step(in, inSize, out, outSize);
  }

 private:
  LzmaStream stream_;
};

// LZMA1 data behind the zip LZMA head; its end is known from the entry's size
// and may be marked as well.
class LzmaDecoder final : public EntryDecoder {
 public:
  explicit LzmaDecoder(std::uint64_t uncompressedSize) : size_(uncompressedSize) {}
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) override {
    DecodeStep s;
    if (!started_) {
      const std::size_t take = std::min(inSize, sizeof head_ - headBytes_);
      std::memcpy(head_ + headBytes_, in, take);
      headBytes_ += take;
      s.consumed = take;
      if (headBytes_ < sizeof head_) return s;
      if (!start()) {
        s.result = DecodeResult::kFailed;
        return s;
      }
      in += take;
      inSize -= take;
    }
    DecodeStep rest = stream_.step(in, inSize, out, outSize);
    rest.consumed += s.consumed;
    return rest;
  }

 private:
  bool start() {
    started_ = true;
    const unsigned propertiesBytes = zipLe16(std::string_view(reinterpret_cast<const char*>(head_), sizeof head_), 2);
    if (propertiesBytes != kLzmaPropertiesBytes) return false;
    lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
    if (lzma_properties_decode(&filter, nullptr, head_ + kLzmaHeadBytes, kLzmaPropertiesBytes) != LZMA_OK) {
      return false;
    }
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    const bool fits = options->dict_size <= kMaxDecoderMemoryBytes;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<std::uint32_t>(size_);
    options->ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
    const lzma_filter chain[] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
    const bool ok = fits && lzma_raw_decoder(&stream_.get(), chain) == LZMA_OK;
    std::free(options);
    return ok;
  }

  std::uint64_t size_;
  unsigned char head_[kLzmaHeadBytes + kLzmaPropertiesBytes] = {};
  std::size_t headBytes_ = 0;
  bool started_ = false;
  LzmaStream stream_;
};

class ZstdDecoder final : public EntryDecoder {
 public:
  bool open() {
    context_ = ZSTD_createDCtx();
    return context_ != nullptr &&
           !ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogMax));
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  DecodeStep step(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) override {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
    DecodeStep s{input.pos, output.pos, DecodeResult::kMore};
    if (ZSTD_isError(rc)) s.result = DecodeResult::kFailed;
    if (rc == 0) s.result = DecodeResult::kEnd;
    return s;
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
};

template <typename Decoder>
std::unique_ptr<EntryDecoder> opened(std::unique_ptr<Decoder> decoder) {
  if (!decoder->open()) return nullptr;
  return decoder;
}

}  // namespace

std::unique_ptr<EntryDecoder> makeEntryDecoder(unsigned method, std::uint64_t uncompressedSize) {
  switch (method) {
    case kZipStored:
      return std::make_unique<StoredDecoder>();
    case kZipDeflate:
      return opened(std::make_unique<DeflateDecoder>());
    case kZipBzip2:
      return opened(std::make_unique<Bzip2Decoder>());
    case kZipLzma:
      return std::make_unique<LzmaDecoder>(uncompressedSize);
    case kZipZstd:
      return opened(std::make_unique<ZstdDecoder>());
    case kZipXz:
      return opened(std::make_unique<XzDecoder>());
    default:
      return nullptr;
  }
}

bool isDecodableMethod(unsigned method) {
  return method == kZipStored || method == kZipDeflate || method == kZipBzip2 || method == kZipLzma ||
         method == kZipZstd || method == kZipXz;
}

std::string compressionMethodName(unsigned method) {
  switch (method) {
    case kZipStored:
      return "Stored";
    case 1:
      return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduce";
    case 6:
      return "Implode";
    case kZipDeflate:
      return "Deflate";
    case 9:
      return "Deflate64";
    case 10:
      return "PKWARE Implode";
    case kZipBzip2:
      return "BZip2";
    case kZipLzma:
      return "LZMA";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 20:
      return "Zstandard (old number)";
    case kZipZstd:
      return "Zstandard";
    case 94:
      return "MP3";
    case kZipXz:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    case 99:
      return "AES";
    default:
      return "unknown";
  }
}

}  // namespace tessavo
