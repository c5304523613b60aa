// What one log line costs: the service's logLine and logFormat against a
// plain fprintf of a line of the same length to the same descriptor, in one
// run; and what a line costs that is not written (the diagnostic channel
// switched off, a LimitLog line held back).
// Usage: tessavo_log_line_bench [FILE [LINES]]: standard error goes to FILE
// (default /dev/null, so that the figures are the formatting and the write
// call), LINES lines of each kind (default 200000); the figures go to
// standard output.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/limit_log.h"
#include "platform/log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of `call`, over `count` calls.
template <typename Call>
double nanosecondsEach(long count, const Call& call) {
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) call(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "/dev/null";
  const long lines = argc > 2 ? std::atol(argv[2]) : 200000;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    std::perror(path);
    return 1;
  }
  ::close(fd);

  // The line the service writes for the message below, as the reference writes it.
  const std::string message = "checkIndex=3 indexPaperPict=1234";
  const std::string whole = "2027-01-02 14:03:09.123 tessavo-service[12345] " + message;

  tessavo::LimitLog limitLog;
  limitLog.line("held back from now on: %d", 0);
  const double reference = nanosecondsEach(lines, [&](long) {
    std::fprintf(stderr, "%s\n", whole.c_str());
    std::fflush(stderr);
  });
  const double logLine = nanosecondsEach(lines, [&](long) { tessavo::logLine(message); });
  const double logFormat = nanosecondsEach(
      lines, [&](long i) { tessavo::logFormat("checkIndex=%ld indexPaperPict=%ld", 3L, static_cast<long>(i)); });
  const double diagnosticOff = nanosecondsEach(lines, [&](long) { tessavo::diagnosticLine(message); });
  const double heldBack = nanosecondsEach(lines, [&](long i) { limitLog.line("held back: %ld", i); });

  std::printf("log line cost, %ld lines of each, standard error to %s\n", lines, path);
  std::printf("fprintf of the whole line (reference)  %8.0f ns\n", reference);
  std::printf("logLine                                %8.0f ns  %.2f x the reference\n", logLine, logLine / reference);
  std::printf("logFormat, two numbers                 %8.0f ns  %.2f x the reference\n", logFormat,
              logFormat / reference);
  std::printf("diagnosticLine, channel off            %8.1f ns\n", diagnosticOff);
  std::printf("LimitLog line held back                %8.1f ns\n", heldBack);
  return 0;
}
