/*
 * Formats log messages into single stamped lines and writes them to standard error, with a copy to
 * an optional sink. Plain, printf-style and diagnostic messages all end in emit, which builds the
 * line first and takes the mutex only for the output. The same mutex guards the sink, while the
 * diagnostic switch is a separate atomic flag.
 */
#include "platform/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/mutex.h"

namespace tessavo {
namespace {

Mutex g_log_mutex;  // also serializes writes to stderr
LogSink g_sink GUARDED_BY(g_log_mutex);
std::atomic<bool> g_diagnostics{false};

std::string oneLine(std::string_view message) {
  std::string text(message);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void emit(std::string_view prefix, std::string_view message) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  const std::string text = oneLine(message);
  std::string line;
  line.reserve(text.size() + 64);
  line += stamp;
  char tail[48];
  std::snprintf(tail, sizeof tail, ".%03d tessavo-service[%d] ", millis, static_cast<int>(getpid()));
  line += tail;
  line += prefix;
  line += text;
  line += '\n';

  MutexLock lock(g_log_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // The sink runs with the log mutex held, and that mutex is not recursive: a sink that logs or
  // calls setLogSink would deadlock.
  if (g_sink) {
    std::string sinkText(prefix);
    sinkText += text;
    g_sink(sinkText);
  }
}

}  // namespace

void logLine(std::string_view message) { emit("", message); }

void logFormat(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up `args`, so a second pass for a long message needs its own copy.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(needed) < sizeof buffer) {
    va_end(copy);
    logLine(std::string_view(buffer, static_cast<size_t>(needed)));
    return;
  }
  // One byte more for the terminator, dropped again below. A message of 1024 characters already
  // comes here, since the buffer holds 1023 plus the terminator.
  std::string big(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  big.resize(static_cast<size_t>(needed));
  logLine(big);
}

void diagnosticLine(std::string_view message) {
  if (g_diagnostics.load(std::memory_order_relaxed)) emit("diag: ", message);
}

void setDiagnosticsEnabled(bool enabled) { g_diagnostics.store(enabled, std::memory_order_relaxed); }

void setLogSink(LogSink sink) {
  MutexLock lock(g_log_mutex);
  g_sink = std::move(sink);
}

}  // namespace tessavo
