// The print and save intake against another thread working on the job: a
// reader stopped inside the job's lock (its allocation held, see
// controlled_new.h) must keep every intake call waiting until it lets go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "print/print_service.h"
#include "tests/platform/temp_home.h"
#include "tests/print/controlled_new.h"
#include "tests/print/test_images.h"
#include "tests/support/thread_state.h"

namespace tessavo {
namespace {

struct IntakeCase {
  const char* name;
  std::function<void(PrintService&)> call;
};

void PrintTo(const IntakeCase& c, std::ostream* os) { *os << c.name; }

class IntakeWhileJobHeld : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(IntakeWhileJobHeld, IntakeCallWaitsUntilTheOtherThreadLetsTheJobGo) {
  testing::TempHome home;
  PrintService service{home.settings(), home.mainLoop()};
  service.printInit("width=100&height=148&printCopies=1", PanelRequest::trusted());
  service.printAdd(testing::addPageBody(testing::patternImage(10, 10)), PanelRequest::trusted());

  // The reader copies the page list inside the lock; that allocation is held.
  std::thread reader([&] {
    testing::holdNextAllocationOfThisThread();
    service.jobForTest();
  });
  ASSERT_TRUE(testing::waitUntilAllocationHeld(10));

  std::atomic<pid_t> intakeThread{0};
  std::atomic<bool> done{false};
  std::thread intake([&] {
    intakeThread = testing::currentThreadId();
    GetParam().call(service);
    done = true;
  });
  // Until the intake call has ended, or its thread sleeps (waiting for the lock).
  testing::waitUntilDoneOrAsleep(intakeThread, done);
  EXPECT_FALSE(done) << "the intake call ran while another thread held the job";
  testing::releaseHeldAllocation();
  reader.join();
  intake.join();
  EXPECT_TRUE(done);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, IntakeWhileJobHeld,
    ::testing::Values(IntakeCase{"JobStart",
                                 [](PrintService& s) {
                                   s.printInit("width=210&height=297&printCopies=2", PanelRequest::trusted());
                                 }},
                      IntakeCase{"Page",
                                 [](PrintService& s) {
                                   s.printAdd(testing::addPageBody(testing::patternImage(12, 12)),
                                              PanelRequest::trusted());
                                 }},
                      IntakeCase{"Save", [](PrintService& s) { s.keepSaveFile("/savets/save?n=a.tsv", "data"); }}),
    [](const ::testing::TestParamInfo<IntakeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
