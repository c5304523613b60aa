#include "download/downloader.h"

#include <algorithm>
#include <cassert>

#include "download/download_items.h"
#include "platform/log.h"

namespace tessavo {
namespace {

bool isTableAccess(int32_t type) { return type >= access_type::kFirstTable && type <= access_type::kLastTable; }

}  // namespace

Downloader::Downloader(CatalogueClient& client, Catalogue& catalogue, Settings& settings, MainLoop& mainLoop)
    : client_(client),
      mainLoop_(mainLoop),
      version_(client.dataFolder()),
      download_(client, *this, catalogue, guard_, settings),
      update_(client, *this, catalogue, version_, guard_, settings, mainLoop,
              [this](const DownloadRequest& request) { download_.startKept(request); }) {}

Downloader::~Downloader() {
  update_.stop();
  download_.stop();
  if (client_.delegate() == this) client_.setDelegate(nullptr);
  // update_ goes first (declared last) and joins its worker, then download_.
}

void Downloader::setPollInterval(std::chrono::milliseconds interval) {
  update_.setPollInterval(interval);
  download_.setPollInterval(interval);
}

void Downloader::clearDownloadLists() {
  if (guard_.state() != RunState::kIdle) {
    logLine("Lists in use by a catalogue update or a download; not emptied");
    return;
  }
  download_.clearLists();
}

void Downloader::startMaterialDownload(const std::string& value, const std::string& fId) {
  if (requestedKind_ == download_kind::kTemplate) return;  // the template download has its own call
  download_.start(DownloadRequest{requestedKind_, value, fId, ""});
}

void Downloader::startTemplateDownload(const std::optional<std::string>& partsNo) {
  if (!partsNo) {
    logLine("Template download without a part number; nothing started");
    return;
  }
  download_.start(DownloadRequest{download_kind::kTemplate, "", "", *partsNo});
}

int64_t Downloader::downloadsLeft() {
  // The flag first: once it reads clear, the kept request's queue is in place.
  const bool waiting = guard_.keptWaiting();
  const int64_t length = download_.count();
  return waiting ? std::max<int64_t>(length, 1) : length;
}

void Downloader::onDownloadReply(ReplyFile& reply) {
  mainLoop_.assertCurrentThread();
  download_.onItemReply(reply);
}

void Downloader::downloadFailed(int32_t /*accessType*/) {
  mainLoop_.assertCurrentThread();
  download_.onItemFailed();
}

void Downloader::onReply(int32_t accessType, const std::string& data) {
  mainLoop_.assertCurrentThread();
  if (isTableAccess(accessType)) {
    update_.onTableReply(static_cast<size_t>(accessType), data);
    return;
  }
  switch (accessType) {
    case access_type::kPaperPicture:
      update_.onPaperPicture(&data);
      return;
    default:
      return;
  }
}

void Downloader::onReplyFile(int32_t accessType, ReplyFile& reply) {
  mainLoop_.assertCurrentThread();
  if (isDownloadAccess(accessType)) onDownloadReply(reply);
}

void Downloader::onTransportFailure(int32_t accessType, int /*code*/) {
  mainLoop_.assertCurrentThread();
  if (isTableAccess(accessType)) {
    update_.onTableFailed(static_cast<size_t>(accessType));
    return;
  }
  switch (accessType) {
    case access_type::kPaperPicture:
      update_.onPaperPicture(nullptr);
      return;
    case access_type::kMaterialGroup:
    case access_type::kGenericGroup:
    case access_type::kTemplateFile:
      downloadFailed(accessType);
      return;
    default:
      return;
  }
}

}  // namespace tessavo
