#include "print/page_layout.h"

#include <cmath>
#include <limits>

#include "print/page_image.h"
#include "print/png_encoder.h"

namespace tessavo {
namespace {

struct KeyOffset {
  const char* key;
  size_t offset;  // where the value begins: after the key and its "="
  std::optional<int64_t> JobStartFields::*field;
};

constexpr KeyOffset kJobStartKeys[] = {
    {"width", 6, &JobStartFields::width},
    {"height", 7, &JobStartFields::height},
    {"printCopies", 12, &JobStartFields::printCopies},
};

}  // namespace

int64_t leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (!negative) {
      // Tested before multiplying, since signed overflow is undefined. With value
      // 922337203685477580, digit 7 still fits and gives the maximum exactly, while digit 8 lowers
      // the bound to 922337203685477579 and saturates.
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    } else {
      if (value < (kMin + digit) / 10) return kMin;
      // Negative numbers are built downwards, because the minimum has no positive counterpart in
      // 64 bits.
      value = value * 10 - digit;
    }
  }
  return value;
}

JobStartFields parseJobStart(std::string_view body) {
  JobStartFields fields;
  size_t start = 0;
  // "<=" lets an empty body or a trailing "&" give one last empty item, which matches no key;
  // start then passes the size and the loop ends.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view item = body.substr(start, end - start);
    for (const KeyOffset& key : kJobStartKeys) {
      if (item.find(key.key) == std::string_view::npos) continue;
      // An item with nothing after its key, such as "width=", sets the field to 0 instead of
      // leaving it absent. When two items match the same key, the later one wins.
      fields.*key.field = item.size() > key.offset ? leadingInteger(item.substr(key.offset)) : 0;
    }
    start = end + 1;
  }
  return fields;
}

std::optional<size_t> matchPaper(const std::vector<Paper>& papers, double widthPoints, double heightPoints) {
  for (size_t i = 0; i < papers.size(); ++i) {
    if (std::fabs(papers[i].width - widthPoints) < kPaperMatchTolerancePoints &&
        std::fabs(papers[i].height - heightPoints) < kPaperMatchTolerancePoints) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<TrimmedPage> trimPage(std::string_view page, float margin, WorkerPool& workers) {
  const double band = 2.0 * std::fabs(static_cast<double>(margin));
  const RegionChooser inside = [band](const RgbaImage& header) -> std::optional<PixelRect> {
    const auto bandX = static_cast<uint64_t>(std::lround(band * header.dpiX / 72.0));
    const auto bandY = static_cast<uint64_t>(std::lround(band * header.dpiY / 72.0));
    if (2 * bandX >= header.width || 2 * bandY >= header.height) return std::nullopt;
    return PixelRect{static_cast<uint32_t>(bandX), static_cast<uint32_t>(bandY),
                     static_cast<uint32_t>(header.width - 2 * bandX), static_cast<uint32_t>(header.height - 2 * bandY)};
  };
  auto trimmed = decodeImageRegion(page, &inside);
  if (!trimmed) return std::nullopt;
  auto png = encodePng(*trimmed, workers);
  if (!png) return std::nullopt;
  return TrimmedPage{std::move(*png), trimmed->width, trimmed->height};
}

}  // namespace tessavo
