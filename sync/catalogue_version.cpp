#include "sync/catalogue_version.h"

#include <cassert>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/log.h"

namespace tessavo {
namespace {}  // namespace

// For "DB=12=x" the field after the first "=" is "12=x", cut at the next "=" to "12", giving 12.
// Without a second "=" the rest of the text is the field.
int64_t versionNumber(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return 0;
  std::string_view field = text.substr(eq + 1);
  field = field.substr(0, field.find('='));
  size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
    const int digit = field[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a digit
    // 7 still fits and gives exactly INT64_MAX, while an 8 saturates.
    if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;  // saturate
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::optional<std::string> CatalogueVersion::dataFile(const char* name) const {
  if (!dataFolder_) return std::nullopt;
  return *dataFolder_ + "/" + name;
}

int CatalogueVersion::checkServer(const CatalogueClient& client) {
  auto localPath = dataFile(kLocalVersionFileName);
  std::optional<std::string> local = localPath ? readWholeFile(*localPath) : std::nullopt;
  logLine("string = " + local.value_or("(null)"));
  auto url = client.serverUrl(kServerVersionPath);
  std::optional<std::string> server = url ? client.startRequestSync(*url) : std::nullopt;
  logLine("res = " + server.value_or("(null)"));
  const int64_t serverNumber = server ? versionNumber(*server) : 0;
  const int64_t localNumber = local ? versionNumber(*local) : 0;
  if (serverNumber <= localNumber) return 0;
  auto newPath = dataFile(kNewVersionFileName);
  bool written = false;
  MutexLock lock(mutex_);  // not while a pass puts a version in force
  if (newPath) {
    std::ofstream out(*newPath, std::ios::binary | std::ios::trunc);
    out << *server;
    out.close();
    written = static_cast<bool>(out);
  }
  logFormat("successful=%d", written ? 1 : 0);
  return 1;
}

void CatalogueVersion::beginUpdatePass() {
  MutexLock lock(mutex_);
  tableFailed_ = nullptr;
  pending_ = true;
  promoted_ = false;
}

void CatalogueVersion::tableFailed(const char* why) {
  assert(why != nullptr);
  MutexLock lock(mutex_);
  if (tableFailed_ == nullptr) tableFailed_ = why;  // the first reason is the one told
  revertPromotion(why);
}

void CatalogueVersion::promoteIfDue(bool passEnded) {
  MutexLock lock(mutex_);
  if (!pending_) return;
  if (tableFailed_ != nullptr) {
    if (passEnded) logLine(std::string("Catalogue version kept: ") + tableFailed_);
    return;
  }
  pending_ = false;
  auto newPath = dataFile(kNewVersionFileName);
  auto localPath = dataFile(kLocalVersionFileName);
  if (!newPath || !localPath) return;
  std::error_code ec;
  if (!std::filesystem::exists(*newPath, ec)) return;
  // Kept until the pass ends: the last table may still fail after this.
  replacedLocal_ = readWholeFile(*localPath);
  // rename replaces the local file in one step.
  std::filesystem::rename(*newPath, *localPath, ec);
  if (ec) {
    logLine("Could not put the new catalogue version in force: " + ec.message());
    return;
  }
  promoted_ = true;
}

void CatalogueVersion::revertPromotion(const char* why) {
  if (!promoted_) return;
  promoted_ = false;
  auto newPath = dataFile(kNewVersionFileName);
  auto localPath = dataFile(kLocalVersionFileName);
  if (!newPath || !localPath) return;
  // The new version goes back to waiting, the earlier local version back in force.
  std::error_code ec;
  std::filesystem::rename(*localPath, *newPath, ec);
  if (replacedLocal_) {
    if (const Status written = writeFileAtomically(*localPath, *replacedLocal_); !written.ok()) {
      // Without the local version file the next check finds the server's
      // newer and updates again: nothing stored is lost.
      logLine("The earlier catalogue version could not be put back: " + written.message());
    }
  }
  logLine(std::string("Catalogue version put back: ") + why);
}

}  // namespace tessavo
