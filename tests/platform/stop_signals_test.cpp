// The stop signals of the process. A program of its own: the signals it
// sends itself must find no thread but the waiting one unblocked. The cases
// that end the process run in death-test children.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds; false after a minute.
template <typename Done>
bool waitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(StopSignals, FirstSignalLogsAndRunsTheActionThenTheProcessMayEndInOrder) {
  testing::LogCapture log;
  std::atomic<int> runs{0};
  {
    StopSignals signals(60s);
    const StopAction action(signals, [&] { ++runs; });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1; }));
  }  // ends the waiting thread well before the grace is over
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Stopping on SIGTERM"});
}

using StopSignalsDeathTest = ::testing::Test;

TEST(StopSignalsDeathTest, AStopThatDoesNotEndInTimeEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(
      {
        StopSignals signals(200ms);
        const StopAction action(signals, [] {});  // starts a stop that never ends
        ::kill(::getpid(), SIGTERM);
        for (;;) std::this_thread::sleep_for(1s);
      },
      ::testing::ExitedWithCode(0), "did not end within 200 ms of the stop signal; it ends now");
}

TEST(StopSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        StopSignals signals(60s);
        const StopAction action(signals, [&] { started = true; });
        ::kill(::getpid(), SIGINT);
        while (!started) std::this_thread::sleep_for(1ms);
        ::kill(::getpid(), SIGTERM);
        for (;;) std::this_thread::sleep_for(1s);
      },
      ::testing::ExitedWithCode(0), "Stopping on SIGINT(.|\n)*A second stop signal: the service ends now");
}

TEST(StopSignalsDeathTest, ASignalBeforeAnyActionEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        StopSignals signals(60s);
        ::kill(::getpid(), SIGHUP);
        for (;;) std::this_thread::sleep_for(1s);
      },
      ::testing::ExitedWithCode(0), "Stopping on SIGHUP");
}

}  // namespace
}  // namespace tessavo
