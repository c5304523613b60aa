// Test support: a D-Bus bus and avahi-daemon of the test's own on loopback
// (dnssd-daemons.sh beside this header), stopped by their PIDs at the end.
// The Avahi client reaches the system bus only through the process
// environment (DBUS_SYSTEM_BUS_ADDRESS), so a test publishes in a child
// process given childEnvironment() (tests/support/child_test.h), and looks
// there with resolvedHttpServices(). Needs TESSAVO_DNSSD_SUPPORT, the path of
// this folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/child_test.h"

#ifndef TESSAVO_DNSSD_SUPPORT
#error "TESSAVO_DNSSD_SUPPORT must name tests/support/dnssd"
#endif

namespace tessavo::testing {

class PrivateResponder {
 public:
  PrivateResponder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-dnssd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const std::string command =
        script() + " start " + dir_ + " " + std::to_string(::getpid()) + " 2>" + dir_ + "/start.err";
    up_ = std::system(command.c_str()) == 0;
    if (!up_) {
      error_ = readWholeFile(dir_ + "/start.err").value_or("");
    }
  }
  ~PrivateResponder() {
    if (dir_.empty()) return;
    std::system((script() + " stop " + dir_).c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrivateResponder(const PrivateResponder&) = delete;
  PrivateResponder& operator=(const PrivateResponder&) = delete;

  bool up() const { return up_; }
  const std::string& error() const { return error_; }
  std::string bus() const { return "unix:path=" + dir_ + "/bus"; }
  // The environment of a child whose system bus is this one.
  EnvironmentChanges childEnvironment() const { return {{"DBUS_SYSTEM_BUS_ADDRESS", bus()}}; }

 private:
  static std::string script() { return std::string(TESSAVO_DNSSD_SUPPORT) + "/dnssd-daemons.sh"; }
  std::string dir_;
  std::string error_;
  bool up_ = false;
};

// The resolved "_http._tcp" services on the system bus of this process's
// environment (in a child given PrivateResponder::childEnvironment, the
// responder's) as avahi-browse lists them ("=;lo;IPv4;name;type;domain;host;
// address;port;txt").
inline std::vector<std::string> resolvedHttpServices() {
  std::vector<std::string> lines;
  const std::string command = "avahi-browse -k -t -r -p _http._tcp 2>/dev/null";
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

}  // namespace tessavo::testing
