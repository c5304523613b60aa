// Test helper: a private IPP printer (ippeveprinter on loopback with a D-Bus
// bus and an avahi-daemon of its own, see fixtures/ipp-printer.sh), started
// by start() and stopped by its PIDs in stop(), or by a watcher once the
// test process has ended. Every job it takes is
// recorded by fixtures/record-job.sh; jobs() reads the record. Its spool
// folder keeps each job's document; spooledJobIds() lists those jobs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

#ifndef TESSAVO_PRINT_FIXTURES
#error "TESSAVO_PRINT_FIXTURES must name tests/print/fixtures"
#endif

namespace tessavo::testing {

// One recorded job: "file" (the spooled document) and the IPP_* and
// CONTENT_TYPE variables the printer gave the job.
using RecordedJob = std::map<std::string, std::string>;

class IppTestPrinter {
 public:
  // Starts the daemons; false (with error()) when they cannot run here.
  bool start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-ipp-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    port_ = freePort();
    const std::string command = script() + " start " + dir_ + " " + std::to_string(port_) + " " +
                                std::to_string(::getpid()) + " 2>" + dir_ + "/start.err";
    const bool up = std::system(command.c_str()) == 0;
    if (!up) {
      error_ = readWholeFile(dir_ + "/start.err").value_or("");
      stop();  // whatever did start
    }
    return up;
  }
  void stop() {
    if (dir_.empty()) return;
    std::system((script() + " stop " + dir_).c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

  const std::string& error() const { return error_; }
  std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

  // The jobs recorded so far, oldest first. A record counts once its "---"
  // line is there: the lines after the last one may still be being written.
  std::vector<RecordedJob> jobs() const {
    std::vector<RecordedJob> result;
    std::istringstream in(readWholeFile(dir_ + "/record.log").value_or(""));
    RecordedJob job;
    for (std::string line; std::getline(in, line);) {
      if (line == "---") {
        result.push_back(job);
        job.clear();
      } else if (line.rfind("file=", 0) == 0) {
        job["file"] = line.substr(5, line.find(' ') - 5);
      } else if (auto eq = line.find('='); eq != std::string::npos) {
        job[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return result;
  }

  // The ids of the jobs whose document is in the spool folder, in order.
  // ippeveprinter writes and closes a job's document there (named
  // "<id>-<name>.<ext>") before it answers the request that sent it, so a
  // job is listed here once that request has returned, which is before it
  // is recorded: the record lags, this list does not.
  std::vector<int> spooledJobIds() const {
    std::set<int> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/spool", ec)) {
      const std::string name = entry.path().filename().string();
      const size_t dash = name.find('-');
      if (dash == 0 || dash == std::string::npos || name.find_first_not_of("0123456789") != dash) continue;
      ids.insert(std::stoi(name.substr(0, dash)));
    }
    return std::vector<int>(ids.begin(), ids.end());
  }

 private:
  static std::string script() { return std::string(TESSAVO_PRINT_FIXTURES) + "/ipp-printer.sh"; }
  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
  }

  std::string dir_;
  int port_ = 0;
  std::string error_;
};

}  // namespace tessavo::testing
