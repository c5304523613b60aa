// Unpacking benchmark: the service's unpack code against Info-ZIP's
// `unzip -o -q` on the same archive in the same run.
//
// Builds an archive of 1,000 files of 55,000 bytes (52,500 random, 2,500
// constant) in 30 folders with `zip -r -q` (about 50 MiB zipped, 52 MiB
// unpacked), unpacks it into an empty folder with both, median of 3 after one
// warm-up each, and prints both times and their ratio (target: at most 0.4).
// Peak memory is measured in a child process running only the unpack code,
// for this archive and for one a tenth of its size: the two figures should be
// about equal, since entries are streamed. Usage: tessavo_unpack_bench [WORKDIR]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zip/zip_unpacker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kFolders = 30;
constexpr size_t kRandomBytes = 52500;
constexpr size_t kConstantBytes = 2500;
constexpr int kRuns = 3;
constexpr double kTargetRatio = 0.4;

// Runs argv[0] with its arguments, waits, returns exit status and child's peak RSS (KiB).
bool runChild(const std::vector<std::string>& args, long* maxRssKiB = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (maxRssKiB != nullptr) *maxRssKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes `files` files into `source` and zips them into `archive`.
bool makeArchive(const fs::path& source, const fs::path& archive, int files) {
  std::mt19937_64 random(42);
  std::string block(kRandomBytes + kConstantBytes, 'c');
  for (int i = 0; i < files; ++i) {
    for (size_t j = 0; j < kRandomBytes; j += 8) {
      uint64_t v = random();
      std::memcpy(&block[j], &v, std::min<size_t>(8, kRandomBytes - j));
    }
    fs::path folder = source / ("folder" + std::to_string(i % kFolders));
    fs::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary).write(block.data(), block.size());
  }
  fs::remove(archive);
  const std::string script = "cd '" + source.string() + "' && zip -r -q '" + archive.string() + "' .";
  return runChild({"sh", "-c", script});
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double timeOurs(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  auto start = std::chrono::steady_clock::now();
  bool ok = tessavo::unpackArchive(archive.string(), out.string()).ok();
  double s = seconds(std::chrono::steady_clock::now() - start);
  if (!ok) std::fprintf(stderr, "unpack failed\n");
  return s;
}

double timeUnzip(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  auto start = std::chrono::steady_clock::now();
  bool ok = runChild({"unzip", "-o", "-q", archive.string(), "-d", out.string()});
  double s = seconds(std::chrono::steady_clock::now() - start);
  if (!ok) std::fprintf(stderr, "unzip failed\n");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--unpack-only") {
    return tessavo::unpackArchive(argv[2], argv[3]).ok() ? 0 : 1;
  }
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tessavo-unpack-bench";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path big = work / "big.zip", small = work / "small.zip";
  if (!makeArchive(work / "src-big", big, kFiles) || !makeArchive(work / "src-small", small, kFiles / 10)) {
    std::fprintf(stderr, "cannot build the archives (zip installed?)\n");
    return 1;
  }
  fs::remove_all(work / "src-big");
  fs::remove_all(work / "src-small");
  std::printf("archive: %d files, %.1f MiB zipped, %.1f MiB unpacked\n", kFiles, fs::file_size(big) / 1048576.0,
              kFiles * double(kRandomBytes + kConstantBytes) / 1048576.0);

  timeOurs(big, work / "ours");
  timeUnzip(big, work / "unzip");
  std::vector<double> ours, unzip;
  for (int i = 0; i < kRuns; ++i) {
    ours.push_back(timeOurs(big, work / "ours"));
    unzip.push_back(timeUnzip(big, work / "unzip"));
  }
  const double ratio = median(ours) / median(unzip);
  std::printf("unpack code (median of %d): %.0f ms\n", kRuns, median(ours) * 1000);
  std::printf("unzip -o -q  (median of %d): %.0f ms\n", kRuns, median(unzip) * 1000);
  std::printf("ratio: %.2f (target <= %.2f) %s\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "MET" : "MISSED");

  long rssSmall = 0, rssBig = 0;
  fs::remove_all(work / "mem");
  runChild({argv[0], "--unpack-only", small.string(), (work / "mem").string()}, &rssSmall);
  fs::remove_all(work / "mem");
  runChild({argv[0], "--unpack-only", big.string(), (work / "mem").string()}, &rssBig);
  std::printf("peak memory of the unpack code: %ld KiB for %.1f MiB, %ld KiB for %.1f MiB\n", rssSmall,
              fs::file_size(small) / 1048576.0, rssBig, fs::file_size(big) / 1048576.0);
  fs::remove_all(work);
  return 0;
}
