// Every route of the service on one kept-alive connection, for bench/routes.sh
// and bench/soak.sh (loopback only).
//
//   tessavo_route_bench fill DATABASE PARTS
//       writes 40 categories, 20 paper sizes and PARTS generated paper parts
//       straight into DATABASE (made by the service), in one transaction, as
//       another program would;
//   tessavo_route_bench measure PORT [REQUESTS]
//       sends every request of the table below REQUESTS times (default 40),
//       one of each in turn, on one kept-alive connection, and prints the
//       median time of each, its reply size and its ratio to the unrouted path
//       (the HTTP floor) of the same run, and whether it is within its target.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/store_catalogue.h"
#include "tests/support/http_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// A reply larger than this is left out of the per-request target.
constexpr size_t kLargeReply = 100 * 1000;
constexpr double kTargetMs = 1.0;
constexpr double kListTargetMs = 0.15;

struct Route {
  const char* target;
  double targetMs;  // 0: none (a large reply)
};

const Route kRoutes[] = {
    {"/dbAccess/SEARCH@usage=SEL-00123&category_id=99", kTargetMs},
    {"/dbAccess/SEARCH@usage=SEL-0012&category_id=99", kTargetMs},
    {"/dbAccess/SEARCH@usage=zzqqzz&category_id=99", kTargetMs},
    {"/dbAccess/DETAIL@searchSelNo=SEL-000123", kTargetMs},
    {"/dbAccess/CHK_DB", kTargetMs},
    {"/dbAccess/LOG@product=SEL-000123&time=2026-05-01%2010:00:00", kTargetMs},
    {"/dbAccess/RECENT@mac_address=x", kTargetMs},
    {"/dbAccess/LIST", kListTargetMs},
    {"/dbAccess/LIST&P", kListTargetMs},
    {"/dbAccess/UPDATE_STATUS_DB", kTargetMs},
    {"/unrouted", kTargetMs},
};
constexpr const char* kFloor = "/unrouted";

int fill(const char* path, int parts) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "route_bench: cannot open %s\n", path);
    return 1;
  }
  sqlite3_busy_timeout(db, 10000);
  auto run = [&](const std::string& sql, const std::vector<std::string>& values) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                        SQLITE_TRANSIENT);
    }
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return done;
  };
  bool ok = run("BEGIN", {});
  for (int c = 1; c <= tessavo::bench::kCategories; ++c) {
    ok = ok && run("INSERT INTO categories (id, categoryId, name, thumbnail) VALUES (?, ?, ?, 'c.png')",
                   {std::to_string(c), std::to_string(c), "Category " + std::to_string(c)});
  }
  for (int s = 1; s <= tessavo::bench::kSizes; ++s) {
    ok = ok && run("INSERT INTO paper_size_infos (id, paperSizeId, name, sizeH, sizeW) VALUES (?, ?, ?, 297, 210)",
                   {std::to_string(s), std::to_string(s), "Size " + std::to_string(s)});
  }
  const std::vector<std::string> keys = tessavo::bench::paperKeys();
  std::string names, marks;
  for (const std::string& key : keys) {
    if (!names.empty()) names += ", ", marks += ", ";
    names += key;
    marks += "?";
  }
  const std::string insert = "INSERT INTO paper_infos (" + names + ") VALUES (" + marks + ")";
  for (const tessavo::Record& record : tessavo::bench::paperParts(parts)) {
    std::vector<std::string> values;
    for (const std::string& key : keys) values.push_back(record.at(key));
    ok = ok && run(insert, values);
  }
  ok = ok && run("COMMIT", {});
  sqlite3_close(db);
  if (!ok) std::fprintf(stderr, "route_bench: the catalogue could not be written\n");
  return ok ? 0 : 1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int measure(int port, int requests) {
  tessavo::testing::HttpTestClient client("127.0.0.1", static_cast<uint16_t>(port));
  if (!client.connected()) {
    std::fprintf(stderr, "route_bench: cannot connect to port %d\n", port);
    return 1;
  }
  const size_t count = std::size(kRoutes);
  std::vector<std::vector<double>> ms(count);
  std::vector<size_t> bytes(count);
  for (int round = -2; round < requests; ++round) {  // two rounds to warm up
    for (size_t i = 0; i < count; ++i) {
      const std::string request = tessavo::testing::requestBytes("GET", kRoutes[i].target);
      const auto start = Clock::now();
      auto reply = client.roundTrip(request);
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!reply) {
        std::fprintf(stderr, "route_bench: no reply to %s\n", kRoutes[i].target);
        return 1;
      }
      bytes[i] = reply->body.size();
      if (round >= 0) ms[i].push_back(took);
    }
  }
  double floor = 0;
  for (size_t i = 0; i < count; ++i) {
    if (std::string(kRoutes[i].target) == kFloor) floor = median(ms[i]);
  }
  std::printf("%-62s %10s %10s %8s  %s\n", "request (one kept-alive connection)", "median ms", "reply B", "x floor",
              "target");
  for (size_t i = 0; i < count; ++i) {
    const double m = median(ms[i]);
    std::string verdict = "-";
    if (bytes[i] > kLargeReply) {
      verdict = "none (reply over 100 kB)";
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "<= %.2f ms %s", kRoutes[i].targetMs,
                    m <= kRoutes[i].targetMs ? "MET" : "NOT MET");
      verdict = text;
    }
    std::printf("%-62s %10.3f %10zu %8.2f  %s\n", kRoutes[i].target, m, bytes[i], m / floor, verdict.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fill" && argc == 4) return fill(argv[2], std::atoi(argv[3]));
  if (mode == "measure" && argc >= 3)
    return measure(std::atoi(argv[2]), argc > 3 ? std::max(1, std::atoi(argv[3])) : 40);
  std::fprintf(stderr, "usage: tessavo_route_bench fill DATABASE PARTS | measure PORT [REQUESTS]\n");
  return 2;
}
