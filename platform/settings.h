// The user settings store.
//
// A setting is read from its variable in the environment the store is given
// first (the service's, read at start-up; a test's plain map), then from the
// settings file <config folder>/Vantrelo.Tessavo.V3/settings.ini (one
// "key=value" per line). Writes replace the whole file atomically. All calls
// are thread-safe; the file is re-read on every get, so a value written by one
// thread is seen by the next read on any other. main() owns the service's one
// store (ServiceContext) and hands it to what reads settings; a test makes
// its own on its own folders.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/mutex.h"
#include "platform/status.h"

namespace tessavo {

// Each setting's key, default and limit are declared by the module that
// reads it. The one key of the file that no variable overrides: the date of
// the last catalogue update, which the service writes for itself.
inline constexpr const char* kSettingChangeDbDate = "CHANGE_DB_DATE";

// A setting that is a whole number: its key, its value when it is not set,
// and the largest value it may take.
struct NumberSetting {
  const char* key;
  std::uint64_t defaultValue;
  std::uint64_t ceiling;
};
// The ceiling of a number setting that has no limit of its own.
inline constexpr std::uint64_t kNoSettingCeiling = UINT64_MAX;

class Settings {
 public:
  // The store on the settings file of `folders` (no file without a config
  // folder), its values overridden by the variables of `environment`.
  Settings(const Folders& folders, Environment environment)
      : filePath_(fileIn(folders)), environment_(std::move(environment)) {}
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The value of `key`: its variable in the environment (see
  // environmentName) when set, else the file's value. Absent when neither
  // has one.
  std::optional<std::string> get(const std::string& key) const;

  // The value of `setting`: a whole number from 1 to its ceiling, in decimal
  // digits only. Its default when it is not set, and also when it is
  // anything else, logged as 'Setting KEY="TEXT" is not a whole number from
  // 1 to CEILING; the default N is used'.
  std::uint64_t number(const NumberSetting& setting) const;

  // Stores `key`=`value` in the settings file, creating its folder when
  // missing. Does not change the environment. On failure the earlier file is
  // untouched and the Status says why: an invalid argument for an empty key,
  // a key with "=" or a line break, or a value with a line break; not found
  // without a config folder; an I/O error, also logged, when the file could
  // not be written.
  Status set(const std::string& key, const std::string& value);

  // The environment variable that overrides `key` ("TESSAVO_" + upper-case
  // key), or empty for keys that only live in the file (CHANGE_DB_DATE).
  static std::string environmentName(const std::string& key);

  // The environment the store was given, for the variables that are no
  // settings (the display, say).
  const Environment& environment() const { return environment_; }

  // Full path of this store's settings file; absent without a config folder.
  const std::optional<std::string>& filePath() const { return filePath_; }
  // Full path of the settings file of `folders`.
  static std::optional<std::string> fileIn(const Folders& folders);

 private:
  std::map<std::string, std::string> readFileValues() const REQUIRES(mutex_);

  const std::optional<std::string> filePath_;
  const Environment environment_;
  mutable Mutex mutex_;  // serializes read-modify-write of the file
};

}  // namespace tessavo
