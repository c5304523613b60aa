// The result of an operation at an internal module boundary.
//
// A Status is ok, or carries a code and a message for the log or the caller
// (e.g. "Error in bind() function (Address already in use)"). Functions that
// can fail return it instead of a bool and an error out-parameter; a
// function with a value to return on success returns a Result<T>, which
// holds either that value or the failed Status. Statuses are cheap to copy
// when ok (no message).
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace tessavo {

class Status {
 public:
  enum class Code {
    kOk,
    kInvalidArgument,  // the caller's input is not acceptable
    kNotFound,         // what was asked for does not exist
    kIoError,          // the system refused (a file, a socket)
  };

  // Ok.
  Status() = default;

  static Status invalidArgument(std::string message) { return Status(Code::kInvalidArgument, std::move(message)); }
  static Status notFound(std::string message) { return Status(Code::kNotFound, std::move(message)); }
  static Status ioError(std::string message) { return Status(Code::kIoError, std::move(message)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // Empty when ok.
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

// A value, or the failed Status that says why there is none.
//
// Made from a value (ok) or from a Status that is not ok; both convert
// implicitly, so a function returns either one directly. status() is ok
// when there is a value and says why not otherwise; value() and * may be
// called only when ok().
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status status) : status_(std::move(status)) { assert(!status_.ok()); }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  const T& value() const {
    assert(ok());
    return *value_;
  }
  T& value() {
    assert(ok());
    return *value_;
  }
  const T& operator*() const { return value(); }
  T& operator*() { return value(); }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace tessavo
