// Test helper: the fixture catalogue server (tests/fixtures/catalogue_server.py)
// on a loopback port the system chooses, stopped by its PID at the end.
#pragma once

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sync/curl_get.h"

#ifndef TESSAVO_FIXTURE_DIR
#error "TESSAVO_FIXTURE_DIR must name tests/fixtures"
#endif

namespace tessavo::testing {

// libcurl's global set-up, once per test program, before any test thread.
inline const bool kCurlReady = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();

// The sample catalogue in the repository.
inline std::string sampleCatalogue() { return std::string(TESSAVO_FIXTURE_DIR) + "/catalogue"; }

class FixtureServer {
 public:
  // Serves `roots` (the first holding a path wins).
  explicit FixtureServer(const std::vector<std::string>& roots) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {"python3", std::string(TESSAVO_FIXTURE_DIR) + "/catalogue_server.py"};
    for (const auto& r : roots) {
      args.push_back("--root");
      args.push_back(r);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[64] = {0};
    if (!in || !std::fgets(line, sizeof line, in) || std::sscanf(line, "PORT %d", &port_) != 1) {
      if (in) std::fclose(in);
      stop();
      throw std::runtime_error("fixture server did not start");
    }
    std::fclose(in);
  }
  ~FixtureServer() { stop(); }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The raw request targets served so far (control requests excluded).
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::string text = control("/__requests");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // Adds a misbehaviour rule (see the script): drop, slow, status, cut, unsized, hold.
  void rule(const std::string& prefix, const std::string& mode, const std::string& value = "0") const {
    control("/__rule?prefix=" + prefix + "&mode=" + mode + "&value=" + value);
  }
  void clear() const { control("/__clear"); }

 private:
  std::string control(const std::string& path) const {
    // The server is local and always answers: the limits only end a test whose server died, and are
    // generous enough for a loaded machine under a sanitizer.
    CurlLimits limits{std::chrono::milliseconds(30000), std::chrono::milliseconds(0), std::chrono::milliseconds(60000)};
    constexpr std::uint64_t kControlReplyMaxBytes = 16 << 20;  // request lists of a test
    return curlGet(url() + path, limits, nullptr, kControlReplyMaxBytes).body;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tessavo::testing
