// Material and template downloads of the downloader.
//
// Placeholder: the download requests are accepted, logged and start
// nothing; the count is 0.
#include "platform/log.h"
#include "sync/download_database.h"

namespace tessavo {

// State of the download run.
struct SozaiRun {
  std::atomic<int64_t> dwType{0};  // download kind of the current request
};

void SozaiRunDeleter::operator()(SozaiRun* run) const { delete run; }

SozaiRun* DownloadDataBase::createSozaiRun(DownloadDataBase& /*owner*/) { return new SozaiRun(); }

void DownloadDataBase::setSoziDownLoadType(int64_t type) { sozai_->dwType = type; }

void DownloadDataBase::startSozaiDownLoad(const std::string& value, const std::string& fId) {
  logLine("SOZAI_DOWNLOAD not available yet: kind=" + std::to_string(sozai_->dwType.load()) + " value=" + value +
          " fId=" + fId);
}

int64_t DownloadDataBase::getSoziDownLoadCount() { return 0; }

void DownloadDataBase::startTemplateDownLoad(const std::optional<std::string>& partsNo) {
  logLine("TEMPLATE_DOWNLOAD not available yet: " + partsNo.value_or("(null)"));
}

void DownloadDataBase::resultDowonloadSozai(const std::string& /*data*/) {}

void DownloadDataBase::downloadFailed(int32_t accessType) {
  logFormat("Download of access type %d failed", static_cast<int>(accessType));
}

}  // namespace tessavo
