// The head of one HTTP request and the line-by-line parser that builds it.
//
// The connection feeds the parser one line at a time (without its CR LF).
// The first non-empty line is the request line "METHOD SP target SP
// HTTP/x.y"; the following lines are header fields "name: value" up to the
// empty line that completes the head. Field names match without regard to
// case; a repeated field keeps its values joined by ", ". Used on the
// connection queue only; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavo {

// A complete (or growing) request head.
struct RequestHead {
  std::string method;
  std::string target;   // the request target exactly as sent
  std::string version;  // for example "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of field `name` (any letter case); absent when not sent.
  std::optional<std::string> field(std::string_view name) const;
};

// True when `text` contains `part` ignoring ASCII letter case.
bool containsIgnoringCase(std::string_view text, std::string_view part);

class RequestHeadParser {
 public:
  enum class Result { kNeedMore, kComplete, kRejected };

  // Takes one line without its CR LF. Empty lines before the request line
  // are skipped. kRejected for a malformed request or header line.
  Result addLine(std::string_view line);

  // The head read so far (complete after kComplete).
  const RequestHead& head() const { return head_; }
  // Moves the head out; the parser is spent afterwards.
  RequestHead takeHead() { return std::move(head_); }

 private:
  bool parseRequestLine(std::string_view line);
  bool parseFieldLine(std::string_view line);

  RequestHead head_;
  bool haveRequestLine_ = false;
};

}  // namespace tessavo
