#include "print/print_service.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/panels.h"
#include "platform/utf8.h"
#include "print/data_url.h"
#include "print/page_image.h"
#include "print/page_layout.h"
#include "print/print_limits.h"
#include "route/path_pieces.h"

namespace tessavo {
namespace {

constexpr std::string_view kImageKey = "img=";
// The save request's parameter as the editor names it; any other name works too.
constexpr std::string_view kNameKey = "name=";
constexpr std::string_view kFileUrlPrefix = "file:///";

}  // namespace

void PrintService::noteJobPart(const PanelRequest& request, const char* part) {
  // The first refusal of a job stays; later ones do not replace it. The caller holds mutex_.
  if (jobRefusal_ || !request.unseenRefusal) return;
  jobRefusal_ = PanelRequest{*request.unseenRefusal + ", for the " + part + " of this print job", request.source};
}

void PrintService::printInit(const std::string& body, const PanelRequest& request) {
  const JobStartFields fields = parseJobStart(body);
  MutexLock lock(mutex_);
  jobRefusal_.reset();
  noteJobPart(request, "start");
  if (fields.width) width_ = *fields.width;
  if (fields.height) height_ = *fields.height;
  if (fields.printCopies) printNumber_ = *fields.printCopies;
  ++job_;
  printIndex_ = 0;
  pages_.clear();
  jobBytes_ = 0;
}

void PrintService::printAdd(const std::string& body, const PanelRequest& request) {
  {
    // Even a page that is not added counts: what the job holds is then no
    // longer only what trusted requests sent.
    MutexLock lock(mutex_);
    noteJobPart(request, "pages");
  }
  const size_t key = body.find(kImageKey);
  if (key == std::string::npos) return;
  auto bytes = decodeDataUrl(std::string_view(body).substr(key + kImageKey.size()));
  if (!bytes) {
    logLine("Page not added: its data URL cannot be decoded");
    return;
  }
  // Only the header is read here (the connection queue serves everyone);
  // the page is decoded by the print run. A page without a readable header
  // would fail then, so the page list holds pages that can be printed only.
  const auto header = readImageHeader(*bytes);
  if (!header) {
    logFormat("Page not added: its %zu bytes are not a PNG or JPEG image that can be decoded", bytes->size());
    return;
  }
  if (header->width > kMaxImageSide || header->height > kMaxImageSide ||
      uint64_t{header->width} * header->height > kMaxPagePixels) {
    logFormat("Page not added: it declares %u x %u pixels, more than %u a side or %llu a page", header->width,
              header->height, kMaxImageSide, static_cast<unsigned long long>(kMaxPagePixels));
    return;
  }
  const PrintLimits limits = printLimitsFromSettings(settings_);
  try {
    const size_t dropped = bytes->size() - header->length;
    if (dropped > 0) *bytes = bytes->substr(0, header->length);  // a buffer of the image's size; the larger one goes
    auto page = std::make_shared<const std::string>(std::move(*bytes));
    MutexLock lock(mutex_);
    if (pages_.size() >= limits.maxPages) {
      logFormat("Page not added: the print job already holds %zu pages, the most it may hold (setting %s)",
                pages_.size(), kSettingMaxJobPages);
      return;
    }
    if (page->size() > limits.maxBytes - std::min(jobBytes_, limits.maxBytes)) {
      logFormat("Page not added: its %zu bytes would bring the print job over %llu MiB (setting %s)", page->size(),
                static_cast<unsigned long long>(limits.maxBytes >> 20), kSettingMaxJobMib);
      return;
    }
    pages_.push_back(std::move(page));
    jobBytes_ += pages_.back()->size();
    if (dropped > 0) logFormat("Page added without the %zu bytes after the end of its image", dropped);
  } catch (const std::bad_alloc&) {
    logLine("Page not added: out of memory");
  }
}

bool PrintService::keepSaveFile(const std::string& path, std::string body) {
  std::optional<std::string> name;
  std::shared_ptr<const std::string> data;
  try {
    name = saveNameFromPath(path);
    if (name) data = std::make_shared<const std::string>(std::move(body));
  } catch (const std::bad_alloc&) {
    // Nothing is kept, so that the save this request schedules does not
    // write an earlier request's project in its place.
    logFormat("Save request not kept: out of memory for its %zu bytes; nothing will be saved", body.size());
    MutexLock lock(mutex_);
    projectFileName_.clear();
    projectFileBytes_.reset();
    return true;
  }
  if (!name) {
    logLine(
        "Save request names no file (no \"?\" with a name after \"=\", or a name that is no UTF-8 text); "
        "nothing is saved");
    MutexLock lock(mutex_);
    projectFileName_.clear();
    projectFileBytes_.reset();
    return false;
  }
  if (name->empty()) logLine("Save request names no file; the save panel proposes an empty name");
  MutexLock lock(mutex_);
  projectFileName_ = std::move(*name);
  projectFileBytes_ = std::move(data);
  return true;
}

std::optional<std::string> PrintService::saveNameFromPath(const std::string& path) {
  const size_t question = path.find('?');
  if (question == std::string::npos) return std::nullopt;
  const std::string_view query = std::string_view(path).substr(question + 1);
  size_t start = query.find(kNameKey);
  if (start != std::string_view::npos) {
    start += kNameKey.size();
  } else if (const size_t equals = query.find('='); equals != std::string_view::npos) {
    start = equals + 1;
  } else {
    return std::nullopt;
  }
  std::string_view sent = query.substr(start);
  sent = sent.substr(0, sent.find('='));
  std::string name = decodeEscapes(sent, Escapes::kAll);
  if (!isValidUtf8(name)) return std::nullopt;
  return name;
}

std::function<void()> PrintService::takePrintRun(const PanelRequest& request) {
  PrintRun run;
  run.request = request;
  {
    MutexLock lock(mutex_);
    if (!request.unseenRefusal && jobRefusal_) run.request = *jobRefusal_;
    run.job = job_;
    run.width = width_;
    run.height = height_;
    run.printNumber = printNumber_;
    run.pages = pages_;
    run.printIndex = printIndex_;
  }
  return [this, run = std::move(run)] { startPrint(run); };
}

std::function<void()> PrintService::takeSave(const PanelRequest& request) {
  std::string name;
  std::shared_ptr<const std::string> data;
  {
    // The save takes the project over: its bytes go once it has written them.
    MutexLock lock(mutex_);
    // Leaves an empty name and null bytes, so a second call without a new keepSaveFile returns no
    // work.
    name = std::exchange(projectFileName_, std::string());
    data = std::exchange(projectFileBytes_, nullptr);
  }
  if (!data) return {};  // the request's project could not be kept
  return [this, name = std::move(name), data = std::move(data), request] { saveTsFile(name, *data, request); };
}

PrintService::PrintRun PrintService::jobForTest() const {
  MutexLock lock(mutex_);
  return PrintRun{job_, width_, height_, printNumber_, pages_, printIndex_};
}

void PrintService::saveTsFile(const std::string& name, const std::string& data, const PanelRequest& request) {
  mainLoop_.assertCurrentThread();
  auto url = runSavePanel(name, request, settings_);
  if (!url) {
    logLine(kSaveCancelledLine);
    return;
  }
  auto path = percentDecode(*url);
  if (!path) {
    logFormat("Save location \"%s\" cannot be decoded; nothing written", url->c_str());
    return;
  }
  if (path->rfind(kFileUrlPrefix, 0) == 0) path->replace(0, kFileUrlPrefix.size(), "/");
  if (path->empty() || (*path)[0] != '/') {
    logFormat("Save location \"%s\" is not a local file; nothing written", url->c_str());
    return;
  }
  if (const Status written = writeFileAtomically(*path, data); !written.ok()) {
    logFormat("Project file could not be written to \"%s\"", path->c_str());
    diagnosticLine(written.message());
  }
}

}  // namespace tessavo
