// Launches build/tessavo-service itself (port 3210: run under the ctest
// resource lock "port3210").
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/temp_home.h"
#include "tests/support/event_wait.h"
#include "tests/support/http_test_client.h"

extern char** environ;

namespace tessavo {
namespace {

using namespace std::chrono_literals;
constexpr uint16_t kEditorPort = 3210;

// A listening socket on [::]:port (IPv4-mapped too); -1 when it is taken.
int listenOn(uint16_t port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int off = 0;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Port 3210 is shared with other work on this machine: waits until it is
// free and takes it; -1 when it stays taken.
int takeEditorPort() {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = listenOn(kEditorPort);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(200ms);
  }
  return -1;
}

// The line the service logs when it cannot open its listeners.
constexpr const char* kCannotListen = "cannot listen on port 3210";

// The service as a child process with `environment` ("NAME=value" texts),
// its standard error read through a pipe.
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(TESSAVO_SERVICE_BINARY), nullptr};
    if (posix_spawn(&pid_, TESSAVO_SERVICE_BINARY, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_ = fds[0];
  }
  ~ServiceProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  // Reads standard error until `pattern` matches a line or `wait` passes.
  std::optional<std::smatch> waitForLine(const std::regex& pattern, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
      size_t start = 0;
      size_t end;
      while ((end = log_.find('\n', start)) != std::string::npos) {
        lines_.push_back(log_.substr(start, end - start));
        start = end + 1;
      }
      log_.erase(0, start);
      for (; scanned_ < lines_.size(); ++scanned_) {
        std::smatch match;
        if (std::regex_search(lines_[scanned_], match, pattern)) {
          ++scanned_;
          return match;
        }
      }
      if (!readSome(deadline)) return std::nullopt;
    }
  }

  // Waits for the process to end; its exit status, or absent after `wait`.
  std::optional<int> waitExit(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // All standard error read so far (after waitForLine or drain).
  std::string allOutput() {
    while (readSome(std::chrono::steady_clock::now() + 100ms)) {
    }
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all + log_;
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{err_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n <= 0) return false;
    log_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string log_;
  std::vector<std::string> lines_;
  size_t scanned_ = 0;
};

class ServiceLaunchTest : public ::testing::Test {
 protected:
  // Starts the service with `environment` once port 3210 is free; sets
  // `ipv4Port` from its PORT line. Someone else may take port 3210 between
  // our look and the service's bind: the service then ends with its clear
  // line, and we try again.
  void startOnEditorPort(const std::vector<std::string>& environment, std::unique_ptr<ServiceProcess>& service,
                         int& ipv4Port) {
    for (int attempt = 0; attempt < 20 && !service; ++attempt) {
      const int probe = takeEditorPort();
      ASSERT_GE(probe, 0) << "port 3210 stays taken by another process";
      ::close(probe);
      service = std::make_unique<ServiceProcess>(environment);
      ASSERT_TRUE(service->started());
      auto port = service->waitForLine(std::regex("PORT = ([0-9]+)$"), testing::kEventWait);
      if (!port) {
        ASSERT_TRUE(service->waitExit(testing::kEventWait)) << "no PORT line:\n" << service->allOutput();
        ASSERT_THAT(service->allOutput(), ::testing::HasSubstr(kCannotListen));
        service.reset();
        continue;
      }
      ipv4Port = std::stoi((*port)[1].str());
    }
    ASSERT_TRUE(service);
  }

  testing::TempHome home_;
};

TEST_F(ServiceLaunchTest, AnswersOnPort3210OverBothFamiliesAndOnTheLoggedIpv4Port) {
  std::unique_ptr<ServiceProcess> service;
  int ipv4Port = 0;
  ASSERT_NO_FATAL_FAILURE(startOnEditorPort(home_.childEnvironment(), service, ipv4Port));
  ASSERT_GT(ipv4Port, 0);
  ASSERT_NE(ipv4Port, kEditorPort);

  for (const auto& [host, p] : std::vector<std::pair<std::string, int>>{
           {"::1", kEditorPort}, {"127.0.0.1", kEditorPort}, {"127.0.0.1", ipv4Port}}) {
    // Both listeners are open once the line is logged: the first connection must be taken.
    testing::HttpTestClient client(host, static_cast<uint16_t>(p));
    ASSERT_TRUE(client.connected()) << host << ":" << p;
    const std::optional<testing::HttpReply> reply = client.roundTrip(testing::requestBytes("GET", "/nothing"));
    ASSERT_TRUE(reply) << host << ":" << p;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(reply->body, "");
  }
}

// A stop signal ends the service in order, with status 0, also while a
// request waits on a catalogue server that never answers (its fetch would
// outlast the stop's grace) and a kept-alive connection stays open.
TEST_F(ServiceLaunchTest, StopSignalEndsTheServiceInOrderEvenDuringABlockingFetch) {
  for (const int stopSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stopSignal);
    const int silent = listenOn(0);  // accepts into its backlog, never answers
    ASSERT_GE(silent, 0);
    sockaddr_in6 bound{};
    socklen_t length = sizeof bound;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&bound), &length);
    std::vector<std::string> environment = home_.childEnvironment();
    environment.push_back("TESSAVO_CATALOGUE_URL=http://127.0.0.1:" + std::to_string(ntohs(bound.sin6_port)));

    std::unique_ptr<ServiceProcess> service;
    int ipv4Port = 0;
    ASSERT_NO_FATAL_FAILURE(startOnEditorPort(environment, service, ipv4Port));
    testing::HttpTestClient idle("127.0.0.1", kEditorPort);
    ASSERT_TRUE(idle.roundTrip(testing::requestBytes("GET", "/nothing")));
    testing::HttpTestClient waiting("127.0.0.1", kEditorPort);
    ASSERT_TRUE(waiting.send(testing::requestBytes("GET", "/dbAccess/CHK_DB")));
    // Logged just before the version fetch starts.
    ASSERT_TRUE(service->waitForLine(std::regex("string = "), 30s)) << service->allOutput();

    ASSERT_EQ(::kill(service->pid(), stopSignal), 0);
    const auto status = service->waitExit(60s);
    ::close(silent);
    ASSERT_TRUE(status) << "still running a minute after the signal";
    EXPECT_EQ(*status, 0);
    const std::string output = service->allOutput();
    EXPECT_THAT(output, ::testing::HasSubstr(std::string("Stopping on SIG") + sigabbrev_np(stopSignal)));
    EXPECT_THAT(output, ::testing::HasSubstr("The service has stopped"));
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("it ends now")));
  }
}

TEST_F(ServiceLaunchTest, TakenPort3210EndsTheServiceWithAClearLineInsteadOfWaiting) {
  const int holder = takeEditorPort();
  ASSERT_GE(holder, 0) << "port 3210 stays taken by another process";
  ServiceProcess service(home_.childEnvironment());
  ASSERT_TRUE(service.started());
  // The start's failure ends the wait for the server: a service that kept waiting would still run.
  const auto status = service.waitExit(testing::kEventWait);
  ::close(holder);
  ASSERT_TRUE(status) << "still running long after its listeners failed";
  EXPECT_NE(*status, 0);
  const std::string output = service.allOutput();
  EXPECT_THAT(output, ::testing::HasSubstr("Error occurred : Error in bind() function (port 3210"));
  EXPECT_THAT(output, ::testing::HasSubstr(kCannotListen));
}

}  // namespace
}  // namespace tessavo
