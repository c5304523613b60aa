// Product search benchmark: "/dbAccess/SEARCH" over HTTP (the real server on
// a loopback port the system chooses, one keep-alive connection, the keyword
// index in use) against the plain LIKE query over the five keyword columns on
// a database connection kept open (the scan: every row read, no index), in
// the same run, on a generated catalogue (default 20,000 paper parts, 40
// categories, 20 sizes). For each keyword of the table below: the medians of
// the search over HTTP, of the scan stepping through its rows, and of the
// scan with the reply built; their ratio and the keyword's targets. Every
// reply over HTTP is checked against the reply built from the scan.
// Usage: tessavo_store_search_bench [PARTS] [REQUESTS] (default 20000 and 40 of each).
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
#include "platform/process_limits.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "store/paper_infos.h"
#include "store/paper_reply.h"
#include "tests/store/catalogue_home.h"
#include "tests/support/http_test_client.h"
#include "tests/support/running_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 3;

// A keyword and its targets: at most `maxMs` over HTTP (0: none) and at most
// `maxRatio` of the scan's time (0: none); at 200,000 parts only `maxMs200k`.
struct KeywordCase {
  const char* name;
  const char* keyword;
  double maxMs;
  double maxRatio;
  double maxMs200k;
};
const KeywordCase kCases[] = {
    {"20 hits", "SEL-00123", 1.0, 0.1, 2.0},
    {"200 hits", "SEL-0012", 0, 0.35, 0},
    {"0 hits", "zzqqzz", 1.0, 0, 0},
    {"2,000 hits", "SEL-001", 0, 1.5, 0},
};
constexpr int kLargeCatalogue = 200000;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double millisecondsOf(const std::function<bool()>& request, bool& ok) {
  const auto start = Clock::now();
  ok = ok && request();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string verdict(double value, double limit, const char* unit) {
  if (limit <= 0) return "";
  char text[80];
  std::snprintf(text, sizeof text, "  <= %.2f%s %s", limit, unit, value <= limit ? "MET" : "NOT MET");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  tessavo::setUpAllocator();  // as the service sets it up at start-up
  const int parts = argc > 1 ? std::max(100, std::atoi(argv[1])) : tessavo::bench::kParts;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  tessavo::testing::CatalogueHome home;
  fs::create_directories(home.dataFolder());
  home.database().createTableData();
  tessavo::bench::importCatalogue(home.database(), tessavo::bench::paperParts(parts));
  const auto buildStart = Clock::now();
  tessavo::PaperInfos(home.database())
      .srch(tessavo::searchItems("/dbAccess/SEARCH@usage=label"));  // builds the keyword index
  const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count();

  tessavo::Dispatcher dispatcher{home.mainLoop()};
  tessavo::ServiceRoutes routes{home.catalogue()};
  dispatcher.setCatalogueRoutes(&routes);
  tessavo::testing::RunningServer server(dispatcher);
  if (!server.started()) {
    std::fprintf(stderr, "server did not start: %s\n", server.error().c_str());
    return 1;
  }
  tessavo::testing::HttpTestClient client("127.0.0.1", server.port());
  std::printf("catalogue: %d parts (keyword index built in %.0f ms); %d requests of each, medians\n", parts, buildMs,
              requests);
  std::printf("%-11s %-10s %9s %10s %10s %10s %8s\n", "keyword", "", "products", "HTTP ms", "scan ms", "scan+reply",
              "HTTP/scan");
  for (const KeywordCase& c : kCases) {
    const std::string target = std::string("/dbAccess/SEARCH@usage=") + c.keyword + "&category_id=99";
    const auto plain = tessavo::PaperInfos::searchQuery(*tessavo::searchItems(target));
    // The scan: the plain LIKE query on the kept-open connection, every column of every row read.
    auto scan = [&] {
      tessavo::DatabaseBracket bracket(home.database());
      tessavo::Statement statement = bracket.prepare(plain->sql);
      statement.bindAll(plain->values);
      size_t bytes = 0;
      while (statement.nextRow()) {
        for (int i = 0; i < statement.columnCount(); ++i) bytes += statement.columnText(i).value_or("").size();
      }
      return bytes > 0 || std::string(c.keyword) == "zzqqzz";
    };
    std::string expected;
    auto scanAndReply = [&] {
      tessavo::DatabaseBracket bracket(home.database());
      tessavo::Statement statement = bracket.prepare(plain->sql);
      statement.bindAll(plain->values);
      expected = tessavo::productListReply(statement);
      return true;
    };
    bool ok = true;
    millisecondsOf(scanAndReply, ok);
    const std::string request = tessavo::testing::requestBytes("GET", target);
    auto overHttp = [&] {
      auto reply = client.roundTrip(request, std::chrono::seconds(30));
      return reply && reply->status == 200 && reply->body == expected;
    };
    std::vector<double> http, scanned, replied;
    for (int i = -kWarmUp; i < requests && ok; ++i) {
      const double h = millisecondsOf(overHttp, ok);
      const double s = millisecondsOf(scan, ok);
      const double r = millisecondsOf(scanAndReply, ok);
      if (i >= 0) http.push_back(h), scanned.push_back(s), replied.push_back(r);
    }
    if (!ok) {
      std::fprintf(stderr, "the reply to %s differed from the scan's\n", target.c_str());
      return 1;
    }
    size_t products = 0;
    for (size_t at = expected.find("<PAPER_GOODS>"); at != std::string::npos;
         at = expected.find("<PAPER_GOODS>", at + 1)) {
      ++products;
    }
    const double h = median(http), s = median(scanned), ratio = h / s;
    const bool large = parts >= kLargeCatalogue;
    std::printf("%-11s %-10s %9zu %10.3f %10.3f %10.3f %8.3f%s%s (%zu reply bytes)\n", c.name, c.keyword, products, h,
                s, median(replied), ratio, verdict(h, large ? c.maxMs200k : c.maxMs, " ms").c_str(),
                large ? "" : verdict(ratio, c.maxRatio, " x scan").c_str(), expected.size());
  }
  return 0;
}
