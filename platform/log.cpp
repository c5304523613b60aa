#include "platform/log.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/mutex.h"

namespace tessavo {
namespace {

Mutex g_log_mutex;  // also serializes writes to stderr
LogSink g_sink GUARDED_BY(g_log_mutex);
std::atomic<bool> g_diagnostics{false};

// The "YYYY-MM-DD HH:MM:SS" of `secs` in local time, made again only when
// the second has changed since the calling thread's last line.
std::string_view localStamp(std::time_t secs) {
  thread_local std::time_t made = -1;
  thread_local char text[32];
  thread_local size_t length = 0;
  if (secs != made) {
    std::tm local{};
    localtime_r(&secs, &local);
    length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    made = secs;
  }
  return std::string_view(text, length);
}

std::atomic<pid_t> g_pid{0};  // this process's id, once asked; 0 again in a forked child

pid_t processId() {
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); }); });
    pid = ::getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// Appends `value` in decimal, at least `width` digits.
void appendNumber(std::string& line, unsigned long value, int width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || end - at < width);
  line.append(at, end);
}

void emit(std::string_view prefix, std::string_view message) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto millis = static_cast<unsigned long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);

  std::string line;
  line.reserve(message.size() + prefix.size() + 64);
  line += localStamp(secs);
  line += '.';
  appendNumber(line, millis, 3);
  line += " tessavo-service[";
  appendNumber(line, static_cast<unsigned long>(processId()), 1);
  line += "] ";
  const size_t textStart = line.size();
  line += prefix;
  line += message;
  // Every message stays one line.
  for (size_t i = textStart + prefix.size(); i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  line += '\n';

  MutexLock lock(g_log_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (g_sink) g_sink(std::string_view(line).substr(textStart, line.size() - 1 - textStart));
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

bool diagnosticsEnabled() { return g_diagnostics.load(std::memory_order_relaxed); }

void setLogSink(LogSink sink) {
  MutexLock lock(g_log_mutex);
  g_sink = std::move(sink);
}

}  // namespace tessavo
