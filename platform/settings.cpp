#include "platform/settings.h"

#include <cassert>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/mutex.h"

namespace tessavo {
namespace {

constexpr const char* kSettingsFileName = "settings.ini";

std::map<std::string, std::string> parse(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first =, so a=b=c stores b=c under a. Spaces are kept, and a repeated key
    // takes its last value.
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// `text` as a whole number: decimal digits only, at least one; absent when
// it is anything else or does not fit 64 bits.
std::optional<std::uint64_t> parseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::map<std::string, std::string> Settings::readFileValues() const {
  if (!filePath_) return {};
  auto text = readWholeFile(*filePath_);
  return text ? parse(*text) : std::map<std::string, std::string>{};
}

std::string Settings::environmentName(const std::string& key) {
  if (key == kSettingChangeDbDate) return {};
  std::string name = "TESSAVO_";
  // The cast matters because toupper is undefined for negative char values. print_panel becomes
  // TESSAVO_PRINT_PANEL.
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::optional<std::string> Settings::fileIn(const Folders& folders) {
  if (!folders.config) return std::nullopt;
  return *folders.config + "/" + kProductFolderName + "/" + kSettingsFileName;
}

std::optional<std::string> Settings::get(const std::string& key) const {
  const std::string variable = environmentName(key);
  if (!variable.empty()) {
    if (auto value = environment_.get(variable)) return value;
  }
  MutexLock lock(mutex_);
  auto values = readFileValues();
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::uint64_t Settings::number(const NumberSetting& setting) const {
  assert(setting.defaultValue >= 1 && setting.defaultValue <= setting.ceiling);
  const auto text = get(setting.key);
  if (!text) return setting.defaultValue;
  if (const auto value = parseDecimal(*text); value && *value >= 1 && *value <= setting.ceiling) return *value;
  logFormat("Setting %s=\"%s\" is not a whole number from 1 to %llu; the default %llu is used", setting.key,
            text->c_str(), static_cast<unsigned long long>(setting.ceiling),
            static_cast<unsigned long long>(setting.defaultValue));
  return setting.defaultValue;
}

Status Settings::set(const std::string& key, const std::string& value) {
  if (key.empty() || key.find_first_of("=\n\r") != std::string::npos ||
      value.find_first_of("\n\r") != std::string::npos) {
    return Status::invalidArgument(
        "Setting \"" + key +
        "\" not stored: a key may not be empty or hold \"=\" or a line break, nor a value a line break");
  }
  const auto& path = filePath_;
  if (!path) return Status::notFound("No config folder to keep the settings file in");
  MutexLock lock(mutex_);
  auto values = readFileValues();
  values[key] = value;
  std::string text;
  for (const auto& [name, setting] : values) text += name + "=" + setting + "\n";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
  if (const Status written = writeFileAtomically(*path, text); !written.ok()) {
    logLine("Could not write the settings file " + *path);
    diagnosticLine(written.message());
    return written;
  }
  return Status();
}

}  // namespace tessavo
