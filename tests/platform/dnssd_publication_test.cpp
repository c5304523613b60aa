// Publication against a DNS-SD responder of the test's own. Its own test
// program: the D-Bus library keeps the system bus address of its first
// connection for the life of the process, so no other DNS-SD test may run
// before this one in the same process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dnssd.h"
#include "platform/files.h"

#ifndef TESSAVO_PLATFORM_FIXTURES
#error "TESSAVO_PLATFORM_FIXTURES must name tests/platform/fixtures"
#endif

namespace tessavo {
namespace {

// A D-Bus bus and avahi-daemon of the test's own on loopback
// (fixtures/dnssd-daemons.sh), stopped by their PIDs at the end.
class PrivateResponder {
 public:
  PrivateResponder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-dnssd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const std::string command =
        script() + " start " + dir_ + " " + std::to_string(::getpid()) + " 2>" + dir_ + "/start.err";
    up_ = std::system(command.c_str()) == 0;
    if (!up_) error_ = readWholeFile(dir_ + "/start.err").value_or("");
  }
  ~PrivateResponder() {
    if (dir_.empty()) return;
    std::system((script() + " stop " + dir_).c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool up() const { return up_; }
  const std::string& error() const { return error_; }
  std::string bus() const { return "unix:path=" + dir_ + "/bus"; }

 private:
  static std::string script() { return std::string(TESSAVO_PLATFORM_FIXTURES) + "/dnssd-daemons.sh"; }
  std::string dir_;
  std::string error_;
  bool up_ = false;
};

// The resolved "_http._tcp" services as avahi-browse lists them ("=;lo;IPv4;
// name;type;domain;host;address;port;txt").
std::vector<std::string> resolvedHttpServices(const std::string& bus) {
  std::vector<std::string> lines;
  const std::string command = "DBUS_SYSTEM_BUS_ADDRESS='" + bus + "' avahi-browse -k -t -r -p _http._tcp 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.rfind("=;", 0) == 0) lines.push_back(text);
  }
  ::pclose(pipe);
  return lines;
}

TEST(DnsSdPublicationTest, PublishesTheTypeInLocalUnderTheHostNameOnTheGivenPort) {
  PrivateResponder responder;
  if (!responder.up()) GTEST_SKIP() << "no private DNS-SD responder here: " << responder.error();
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", responder.bus().c_str(), 1);
  std::vector<std::string> found;
  {
    DnsSdPublication publication("_http._tcp.", "local.", "", 40321);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : resolvedHttpServices(responder.bus())) {
        if (line.find(";40321;") != std::string::npos) found.push_back(line);
      }
      if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (saved) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string name(host);
  name = name.substr(0, name.find('.'));
  ASSERT_FALSE(found.empty());
  EXPECT_THAT(found[0], ::testing::StartsWith("=;lo;IPv4;" + name + ";_http._tcp;local;" + name + ".local;"));
}

}  // namespace
}  // namespace tessavo
