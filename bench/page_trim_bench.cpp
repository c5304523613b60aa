// Page trimming benchmark: the print run's page code (decode, trim, PNG
// encode) against ImageMagick's `convert in.png -crop WxH+X+Y +repage out.png`
// on the same A4 page at 300 dpi in the same run.
//
// The page is 2480 × 3508 RGBA: the top quarter white, the rest colour
// gradients, with a block of noise of an eighth of the page; it is stored as
// PNG with libspng's default settings and its 300 dpi resolution. Both trim a
// band of 2 × 11.991 pt (the test printer's margin; 100 px at 300 dpi) from
// each side. Median of 5 runs after one warm-up each; prints both times,
// their ratio (target: at most 0.5) and the PNG sizes. ImageMagick is run
// with its default threads and again limited to one thread.
// Usage: tessavo_page_trim_bench [WORKDIR]
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "print/page_image.h"
#include "print/page_layout.h"
#include "print/png_encoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 2480;
constexpr uint32_t kHeight = 3508;
constexpr double kDpi = 300.0;
constexpr float kMargin = 11.991f;
constexpr int kRuns = 5;
constexpr double kTargetRatio = 0.5;

tessavo::RgbaImage makePage() {
  tessavo::RgbaImage page;
  page.width = kWidth;
  page.height = kHeight;
  page.dpiX = page.dpiY = kDpi;
  page.pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 255);
  std::mt19937 random(2027);
  const uint32_t noiseTop = kHeight / 2, noiseHeight = kHeight / 8;
  for (uint32_t y = kHeight / 4; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &page.pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      if (y >= noiseTop && y < noiseTop + noiseHeight) {
        const uint32_t r = random();
        p[0] = r & 0xff;
        p[1] = (r >> 8) & 0xff;
        p[2] = (r >> 16) & 0xff;
      } else {
        p[0] = static_cast<uint8_t>(x * 255 / kWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kHeight);
        p[2] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight));
      }
      p[3] = 255;
    }
  }
  return page;
}

// The page as PNG with libspng's default encoder settings and pHYs.
std::string defaultPng(const tessavo::RgbaImage& page) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = page.width;
  ihdr.height = page.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  spng_phys phys{};
  phys.ppu_x = phys.ppu_y = static_cast<uint32_t>(kDpi / 0.0254 + 0.5);
  phys.unit_specifier = 1;
  spng_set_phys(ctx, &phys);
  spng_encode_image(ctx, page.pixels.data(), page.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  std::string png(static_cast<const char*>(buffer), length);
  std::free(buffer);
  spng_ctx_free(ctx);
  return png;
}

std::string findConvert() {
  for (const char* candidate : {"/usr/bin/convert-im6.q16", "/usr/bin/convert", "/usr/bin/magick"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

bool run(const std::vector<std::string>& args, char** env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename F>
double medianMs(F&& step) {
  step();  // warm-up
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tessavo-page-trim-bench";
  fs::create_directories(work);
  const std::string convert = findConvert();
  if (convert.empty()) {
    std::fprintf(stderr, "ImageMagick's convert is not installed\n");
    return 2;
  }
  const std::string input = defaultPng(makePage());
  const std::string inPath = (work / "in.png").string();
  const std::string outPath = (work / "out.png").string();
  tessavo::writeFileAtomically(inPath, input);

  std::optional<tessavo::TrimmedPage> trimmed;
  tessavo::WorkerPool workers{"png-encode", tessavo::kPngEncoderThreads};
  const double ours = medianMs([&] { trimmed = tessavo::trimPage(input, kMargin, workers); });
  if (!trimmed) {
    std::fprintf(stderr, "the page could not be trimmed\n");
    return 1;
  }
  const uint32_t band = (kWidth - trimmed->widthPixels) / 2;
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "%ux%u+%u+%u", trimmed->widthPixels, trimmed->heightPixels, band, band);
  const std::vector<std::string> args = {convert, inPath, "-crop", geometry, "+repage", outPath};
  bool ok = true;
  const double magick = medianMs([&] { ok = run(args, environ) && ok; });
  std::vector<std::string> oneThreadEnv;
  for (char** e = environ; *e; ++e) oneThreadEnv.emplace_back(*e);
  oneThreadEnv.emplace_back("MAGICK_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (auto& e : oneThreadEnv) envp.push_back(e.data());
  envp.push_back(nullptr);
  const double magickOne = medianMs([&] { ok = run(args, envp.data()) && ok; });
  if (!ok) {
    std::fprintf(stderr, "convert failed\n");
    return 1;
  }
  const auto magickOut = tessavo::readWholeFile(outPath).value_or("");
  auto check = tessavo::decodeImage(magickOut);

  std::printf("page %ux%u RGBA at %.0f dpi, input PNG %zu bytes; band %u px per side -> %ux%u\n", kWidth, kHeight, kDpi,
              input.size(), band, trimmed->widthPixels, trimmed->heightPixels);
  std::printf("service page code (decode, trim, PNG encode): %8.1f ms  PNG %zu bytes\n", ours, trimmed->png.size());
  std::printf("ImageMagick convert -crop (default threads): %8.1f ms  PNG %zu bytes (%ux%u)\n", magick,
              magickOut.size(), check ? check->width : 0, check ? check->height : 0);
  std::printf("ImageMagick convert -crop (one thread):      %8.1f ms\n", magickOne);
  std::printf("ratio service / ImageMagick: %.2f (one thread: %.2f); target at most %.1f: %s\n", ours / magick,
              ours / magickOne, kTargetRatio, ours / magick <= kTargetRatio ? "met" : "NOT met");
  return 0;
}
