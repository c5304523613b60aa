#include "platform/log.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tessavo {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Standard error goes to a file of its own while the object lives; lines() reads what arrived.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    char name[] = "/tmp/tessavo-log-test-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::unlink(path_.c_str());
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    FILE* file = std::fopen(path_.c_str(), "r");
    if (file == nullptr) return lines;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      line += static_cast<char>(c);
      if (c == '\n') lines.push_back(std::exchange(line, std::string()));
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(file);
    return lines;
  }

 private:
  int saved_ = -1;
  std::string path_;
};

std::string lineOf(pid_t pid, const std::string& message) {
  return "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} tessavo-service\\[" + std::to_string(pid) +
         "\\] " + message + "\n";
}

TEST(LogTest, LineHoldsTheTimeProgramAndProcessThenTheMessageOnOneLine) {
  CapturedStderr captured;
  logLine("first\nsecond\rthird");
  logFormat("%s of %d", "two", 2);
  const std::string longMessage(3000, 'x');
  logFormat("%s", longMessage.c_str());
  EXPECT_THAT(captured.lines(),
              ElementsAre(MatchesRegex(lineOf(::getpid(), "first second third")),
                          MatchesRegex(lineOf(::getpid(), "two of 2")), MatchesRegex(lineOf(::getpid(), "x{3000}"))));
}

TEST(LogTest, ForkedChildNamesItsOwnProcess) {
  CapturedStderr captured;
  logLine("parent");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    logLine("child");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  logLine("parent again");
  EXPECT_THAT(captured.lines(),
              ElementsAre(MatchesRegex(lineOf(::getpid(), "parent")), MatchesRegex(lineOf(child, "child")),
                          MatchesRegex(lineOf(::getpid(), "parent again"))));
}

}  // namespace
}  // namespace tessavo
