// Test support: a D-Bus bus and avahi-daemon of the test's own on loopback
// (dnssd-daemons.sh beside this header), pointed at through
// DBUS_SYSTEM_BUS_ADDRESS while it lives, stopped by their PIDs at the end.
// The D-Bus library keeps the system bus address of its first connection for
// the life of the process, so a program using it runs no other DNS-SD test
// before. Needs TESSAVO_DNSSD_SUPPORT, the path of this folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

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
      return;
    }
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) savedBus_ = previous;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus().c_str(), 1);
  }
  ~PrivateResponder() {
    if (dir_.empty()) return;
    if (up_) {
      if (savedBus_) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus_->c_str(), 1);
      } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
      }
    }
    std::system((script() + " stop " + dir_).c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrivateResponder(const PrivateResponder&) = delete;
  PrivateResponder& operator=(const PrivateResponder&) = delete;

  bool up() const { return up_; }
  const std::string& error() const { return error_; }
  std::string bus() const { return "unix:path=" + dir_ + "/bus"; }

  // The resolved "_http._tcp" services as avahi-browse lists them ("=;lo;
  // IPv4;name;type;domain;host;address;port;txt").
  std::vector<std::string> resolvedHttpServices() const {
    std::vector<std::string> lines;
    const std::string command =
        "DBUS_SYSTEM_BUS_ADDRESS='" + bus() + "' avahi-browse -k -t -r -p _http._tcp 2>/dev/null";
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

 private:
  static std::string script() { return std::string(TESSAVO_DNSSD_SUPPORT) + "/dnssd-daemons.sh"; }
  std::string dir_;
  std::string error_;
  bool up_ = false;
  std::optional<std::string> savedBus_;
};

}  // namespace tessavo::testing
