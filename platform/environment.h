// The environment variables of the service, read once at start-up.
//
// main() takes the process environment once (Environment::ofProcess) and
// hands it to what reads variables (the folders, the settings store, the
// panels' display check); nothing reads the process environment later. A
// test makes a plain map of the variables it means instead, and a child
// process it starts is given its environment explicitly. Immutable once
// made, so callable from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tessavo {

class Environment {
 public:
  // No variable set.
  Environment() = default;
  // Exactly `variables` (name to value).
  explicit Environment(std::map<std::string, std::string> variables) : variables_(std::move(variables)) {}

  // The variables of this process now.
  static Environment ofProcess();

  // The value of `name`; absent when it is not set.
  std::optional<std::string> get(const std::string& name) const;

 private:
  std::map<std::string, std::string> variables_;
};

}  // namespace tessavo
