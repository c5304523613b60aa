// Test support: the running test again in a child process of its own
// program, with an environment of the test's choosing.
//
// Some libraries read a variable only from the process environment (the
// display GTK opens, the system bus the Avahi client connects to). A test
// that needs one of them to differ never changes its own environment: it
// calls runInChild with the variables to set or remove, and its body runs in
// the child, where inChild() is true. The child is this program, started
// with --gtest_filter naming the running test and with this process's
// environment changed as asked. runInChild waits for the child to end and
// reports a child that failed (with its output) as a failure of the running
// test, and one that skipped as a skip.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tessavo::testing {

// Names the test a child runs; set only in the child's environment.
inline constexpr const char* kChildTestVariable = "TESSAVO_CHILD_TEST";

// Changes to the child's environment: a variable set to a value, or removed
// when the value is absent.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// True in a child process that runInChild started.
inline bool inChild() { return std::getenv(kChildTestVariable) != nullptr; }

// Runs the running test in a child process with this process's environment
// changed by `changes`, and returns once the child has ended. Not to be
// called in the child.
inline void runInChild(const EnvironmentChanges& changes) {
  ASSERT_FALSE(inChild()) << "a child test starts no child of its own";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr) << "runInChild is called inside a test";
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();

  EnvironmentChanges all = changes;
  all[kChildTestVariable] = name;
  all["GTEST_OUTPUT"] = std::nullopt;  // the report file is the parent's
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (all.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
  }
  for (const auto& [variable, value] : all) {
    if (value) entries.push_back(variable + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The child's output goes to a file: daemons a child starts may keep a
  // pipe open after it has ended.
  std::string outputPath = (std::filesystem::temp_directory_path() / "tessavo-child-test-XXXXXX").string();
  const int output = ::mkostemp(outputPath.data(), O_CLOEXEC);
  ASSERT_GE(output, 0) << "no file for the child's output";
  ::unlink(outputPath.c_str());

  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + name;
  std::string color = "--gtest_color=no";
  char* argv[] = {program.data(), filter.data(), color.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(output);
    FAIL() << "the child for " << name << " could not start: " << std::strerror(spawned);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  std::string text;
  char buffer[4096];
  ssize_t n;
  ::lseek(output, 0, SEEK_SET);
  while ((n = ::read(output, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(output);

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status)     ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                  : "status " + std::to_string(status);
    ADD_FAILURE() << "the child running " << name << " ended with " << how << "; its output:\n" << text;
  } else if (text.find("[  SKIPPED ]") != std::string::npos) {
    GTEST_SKIP() << "skipped in the child; its output:\n" << text;
  } else if (text.find("[  PASSED  ] 1 test") == std::string::npos) {
    ADD_FAILURE() << "the child did not run " << name << "; its output:\n" << text;
  }
}

}  // namespace tessavo::testing
