#include "sync/update_resume.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/log.h"

namespace tessavo {

std::optional<std::string> UpdateResume::notePath() const {
  if (!dataFolder_) return std::nullopt;
  return *dataFolder_ + "/" + kUpdateResumeFileName;
}

UpdateResume::Notes UpdateResume::read() {
  Notes notes;
  const auto path = notePath();
  const auto text = path ? readWholeFile(*path) : std::nullopt;
  if (!text) return notes;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) notes[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return notes;
}

Status UpdateResume::write(const Notes& notes) {
  const auto path = notePath();
  if (!path) return Status::ioError("no data folder");
  if (notes.empty()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return ec ? Status::ioError("Removing " + *path + " failed: " + ec.message()) : Status();
  }
  std::string text;
  for (const auto& [table, date] : notes) text += table + "=" + date + "\n";
  return writeFileAtomically(*path, text);
}

std::string UpdateResume::dateFor(const std::string& table, const std::string& newest) {
  MutexLock lock(mutex_);
  const Notes notes = read();
  const auto noted = notes.find(table);
  return noted != notes.end() && noted->second < newest ? noted->second : newest;
}

Status UpdateResume::begin(const std::string& table, const std::string& asked) {
  MutexLock lock(mutex_);
  Notes notes = read();
  const auto noted = notes.find(table);
  if (noted != notes.end() && noted->second <= asked) return Status();  // already noted from earlier
  notes[table] = asked;
  return write(notes);
}

void UpdateResume::done(const std::string& table) {
  MutexLock lock(mutex_);
  Notes notes = read();
  if (notes.erase(table) == 0) return;
  if (const Status written = write(notes); !written.ok()) diagnosticLine(written.message());
}

}  // namespace tessavo
