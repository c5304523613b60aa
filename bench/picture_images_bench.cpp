// Picture listing benchmark: the "images" request of one top-level picture
// group whose folder holds 10,000 files, answered over HTTP by an in-process
// server, against `find FOLDER -mindepth 1 -maxdepth 1` on the same folder in
// the same run.
//
// Both sides do the whole job a client sees: the request is a fresh
// connection, the request, the database query, the listing, the reply
// (about 3 MB) read to its end and kept; find is started as a process whose output
// is read to its end through a pipe. One warm-up each, then the median (and
// minimum) of 15 alternating runs. The service's log lines (the listing is
// logged whole) go to a file in the temporary folder while it runs. Target:
// the request takes at most 1.2 x find's time. Prints both times and the ratio.
// Usage: tessavo_picture_images_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/service_routes.h"
#include "http/dispatcher.h"
#include "pictures/pict_group_top_level_infos.h"
#include "platform/folders.h"
#include "platform/process_limits.h"
#include "store/catalogue_database.h"
#include "tests/store/catalogue_home.h"
#include "tests/support/running_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
constexpr int kRuns = 15;
constexpr double kTargetRatio = 1.2;
constexpr const char* kRequest = "/dbAccess/TOP_GROUP@0&topLevelId=1";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One images request over a fresh loopback connection, reading the reply
// as a client that keeps the body once: the head up to its blank line, then
// exactly Content-Length bytes. The body size, or 0 on failure.
size_t requestImages(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = std::string("GET ") + kRequest + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  size_t bodySize = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string head;
    std::string body;
    char chunk[1 << 16];
    size_t headEnd = std::string::npos;
    size_t length = 0;
    while (true) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      if (headEnd == std::string::npos) {
        head.append(chunk, static_cast<size_t>(n));
        headEnd = head.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        if (head.compare(0, 12, "HTTP/1.1 200") != 0) break;
        const size_t field = head.find("Content-Length: ");
        if (field == std::string::npos || field > headEnd) break;
        length = std::strtoull(head.c_str() + field + 16, nullptr, 10);
        body.reserve(length);
        body.append(head, headEnd + 4, std::string::npos);
      } else {
        body.append(chunk, static_cast<size_t>(n));
      }
      if (body.size() >= length) {
        bodySize = body.size() == length ? length : 0;
        break;
      }
    }
  }
  ::close(fd);
  return bodySize;
}

// Runs find on `folder`, reading its whole output; the number of lines.
size_t runFind(const std::string& folder) {
  const std::string command = "find '" + folder + "' -mindepth 1 -maxdepth 1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  char buffer[1 << 16];
  size_t lines = 0;
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) lines += std::count(buffer, buffer + n, '\n');
  ::pclose(pipe);
  return lines;
}

struct Figures {
  double median;
  double minimum;
};

Figures summarise(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

}  // namespace

int main() {
  tessavo::setUpAllocator();  // as the service sets it up at start-up
  tessavo::testing::CatalogueHome home;
  const std::string data = home.dataFolder();
  const std::string folder = data + "/sozai4_S/bench group";
  fs::create_directories(folder);
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/picture_%05d.png", i);
    std::ofstream(folder + name) << "png";
  }
  home.database().createTableData();
  tessavo::PictGroupTopLevelInfos(home.catalogue())
      .importData({{{"id", "1"}, {"topLevelId", "1"}, {"folder", "bench group"}}});

  // The service's log goes to a file while the server runs.
  const std::string logPath = home.root() + "/service.log";
  std::fflush(stderr);
  const int savedStderr = ::dup(STDERR_FILENO);
  if (!std::freopen(logPath.c_str(), "w", stderr)) return 1;

  tessavo::Dispatcher dispatcher{home.mainLoop()};
  tessavo::ServiceRoutes pictures{home.catalogue()};
  dispatcher.setPictureRoutes(&pictures);
  std::vector<double> httpTimes, findTimes, handlerTimes;
  size_t bodyBytes = 0, findLines = 0;
  {
    tessavo::testing::RunningServer server(dispatcher);
    if (!server.started()) {
      std::printf("server did not start: %s\n", server.error().c_str());
      return 1;
    }
    requestImages(server.port());
    runFind(folder);
    for (int run = 0; run < kRuns; ++run) {
      auto start = Clock::now();
      bodyBytes = requestImages(server.port());
      httpTimes.push_back(millisecondsSince(start));
      start = Clock::now();
      findLines = runFind(folder);
      findTimes.push_back(millisecondsSince(start));
      start = Clock::now();
      dispatcher.recvUriData(kRequest);
      handlerTimes.push_back(millisecondsSince(start));
    }
  }
  std::fflush(stderr);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);

  if (bodyBytes == 0 || findLines != static_cast<size_t>(kFiles)) {
    std::printf("bad run: reply %zu bytes, find %zu lines\n", bodyBytes, findLines);
    return 1;
  }
  const Figures http = summarise(httpTimes);
  const Figures find = summarise(findTimes);
  const double ratio = http.median / find.median;
  std::printf("folder of %d files, %d runs each\n", kFiles, kRuns);
  std::printf("images over HTTP : median %7.2f ms  min %7.2f ms  (reply %zu bytes)\n", http.median, http.minimum,
              bodyBytes);
  const Figures handler = summarise(handlerTimes);
  std::printf("  (handler alone : median %7.2f ms  min %7.2f ms, no HTTP)\n", handler.median, handler.minimum);
  std::printf("find -maxdepth 1 : median %7.2f ms  min %7.2f ms  (%zu lines)\n", find.median, find.minimum, findLines);
  std::printf("ratio %.2f (target <= %.2f): %s\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "NOT met");
  return 0;
}
