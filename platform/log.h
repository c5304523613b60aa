// The service log.
//
// One line per message on standard error: a time stamp, the program name and
// process id, then the message text verbatim at the end of the line. A second,
// diagnostic channel carries low-level messages (connection events, the
// system's reason behind a failure the log reports); it is silent unless
// switched on. Both may be called from any thread; each line is
// written whole.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace tessavo {

// Writes one message to the log. Newlines inside `message` are replaced by
// blanks so that every message stays one line.
void logLine(std::string_view message);

// printf-style form of logLine.
void logFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one message to the diagnostic channel (silent by default).
void diagnosticLine(std::string_view message);

// Switches the diagnostic channel on or off (default off).
void setDiagnosticsEnabled(bool enabled);
// Whether it is on: a caller that formats a diagnostic line asks first.
bool diagnosticsEnabled();

// Test hook: every log line (message text only, without the prefix) also goes
// to `sink`. Pass an empty function to remove it. Diagnostic lines reach the
// sink with the prefix "diag: " when the channel is enabled.
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace tessavo
