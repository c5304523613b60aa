// Product search benchmark: "/dbAccess/SEARCH" with a keyword over HTTP
// (the real server on a loopback port the system chooses, one keep-alive
// connection) against the same query and reply building on one database
// connection kept open, in the same run, on a generated catalogue of 20,000
// paper parts with 40 categories and 20 sizes. The in-process srch call
// (open and close per request, no HTTP) is printed as a breakdown. Rounds
// of each alternate; every reply is checked against the first one.
// Prints requests/s and median latency of each and the ratio of the
// service's time per request to the kept-open time (target: at most 1.5).
// Usage: tessavo_store_search_bench [REQUESTS_PER_ROUND] (default 50, 4 rounds).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/service_routes.h"
#include "bench/store_catalogue.h"
#include "http/dispatcher.h"
#include "store/database_bracket.h"
#include "store/paper_infos.h"
#include "store/paper_reply.h"
#include "store/sqlite.h"
#include "tests/store/catalogue_home.h"
#include "tests/support/http_test_client.h"
#include "tests/support/running_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 4;
constexpr int kWarmUp = 3;
constexpr double kTargetRatio = 1.5;
constexpr const char* kTarget = "/dbAccess/SEARCH@usage=SEL-0012&category_id=99";

struct Timings {
  std::vector<double> seconds;  // one per request
  double total = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times `count` calls of `request`, each checked by returning false on a wrong reply.
bool timeRequests(int count, const std::function<bool()>& request, Timings& timings) {
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (!request()) return false;
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    timings.seconds.push_back(s);
    timings.total += s;
  }
  return true;
}

void print(const char* name, const Timings& t) {
  std::printf("%-46s %8.1f requests/s, median %7.3f ms\n", name, t.seconds.size() / t.total, median(t.seconds) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int perRound = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  tessavo::testing::CatalogueHome home;
  fs::create_directories(home.dataFolder());
  home.database().createTableData();
  tessavo::bench::importCatalogue(tessavo::bench::paperParts(tessavo::bench::kParts));

  const std::string expected = tessavo::PaperInfos().srch(kTarget);
  size_t products = 0;
  for (size_t at = expected.find("<PAPER_GOODS>"); at != std::string::npos;
       at = expected.find("<PAPER_GOODS>", at + 1)) {
    ++products;
  }

  tessavo::tsPrint dispatcher{home.mainLoop()};
  tessavo::ServiceRoutes routes{home.folders()};
  dispatcher.setCatalogueRoutes(&routes);
  tessavo::testing::RunningServer server(dispatcher);
  if (!server.started()) {
    std::fprintf(stderr, "server did not start: %s\n", server.error().c_str());
    return 1;
  }
  tessavo::testing::HttpTestClient client("127.0.0.1", server.port());
  const std::string request = tessavo::testing::requestBytes("GET", kTarget);
  auto overHttp = [&] {
    auto reply = client.roundTrip(request);
    return reply && reply->status == 200 && reply->body == expected;
  };
  auto inProcess = [&] { return tessavo::PaperInfos().srch(kTarget) == expected; };

  Timings http, keptOpen, srch, warmUp;
  bool ok = timeRequests(kWarmUp, overHttp, warmUp) && timeRequests(kWarmUp, inProcess, warmUp);
  for (int round = 0; ok && round < kRounds; ++round) {
    ok = timeRequests(perRound, overHttp, http) && timeRequests(perRound, inProcess, srch);
    if (!ok) break;
    tessavo::DatabaseBracket bracket;  // kept open for the whole block
    ok = timeRequests(
        perRound,
        [&] {
          auto query = tessavo::PaperInfos::searchQuery(kTarget);
          tessavo::Statement statement(bracket.connection(), query->sql);
          statement.bindAll(query->values);
          return tessavo::productListReply(statement) == expected;
        },
        keptOpen);
  }
  if (!ok) {
    std::fprintf(stderr, "a reply differed from the first one\n");
    return 1;
  }

  std::printf("catalogue: %d parts; search %s: %zu products, %zu reply bytes; %d x %d requests each\n",
              tessavo::bench::kParts, kTarget, products, expected.size(), kRounds, perRound);
  print("over HTTP (keep-alive, loopback):", http);
  print("srch in process (open/close per request):", srch);
  print("kept-open connection (same query and reply):", keptOpen);
  const double ratio = (http.total / http.seconds.size()) / (keptOpen.total / keptOpen.seconds.size());
  const double medianRatio = median(http.seconds) / median(keptOpen.seconds);
  std::printf("time per request, HTTP / kept-open: %.2f (median %.2f; target <= %.1f) %s\n", ratio, medianRatio,
              kTargetRatio, ratio <= kTargetRatio ? "MET" : "NOT MET");
  return 0;
}
