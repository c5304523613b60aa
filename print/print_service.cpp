#include "print/print_service.h"

#include <new>

#include "http/path_pieces.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/page_image.h"
#include "platform/panels.h"
#include "print/data_url.h"
#include "print/page_layout.h"

namespace tessavo {
namespace {

constexpr std::string_view kImageKey = "img=";
constexpr std::string_view kFileUrlPrefix = "file:///";

}  // namespace

PrintService& PrintService::shared() {
  static PrintService* instance = new PrintService();  // lives to the end of the process
  return *instance;
}

void PrintService::printInit(const std::string& body) {
  const JobStartFields fields = parseJobStart(body);
  std::lock_guard lock(mutex_);
  if (fields.width) width_ = *fields.width;
  if (fields.height) height_ = *fields.height;
  if (fields.printCopies) printNumber_ = *fields.printCopies;
  ++job_;
  printIndex_ = 0;
  printImageArr_.clear();
}

void PrintService::printAdd(const std::string& body) {
  const size_t key = body.find(kImageKey);
  if (key == std::string::npos) return;
  auto bytes = decodeDataUrl(std::string_view(body).substr(key + kImageKey.size()));
  if (!bytes) {
    logLine("Page not added: its data URL cannot be decoded");
    return;
  }
  // A page that does not decode now would fail at print time; it is refused
  // here so that the page list holds printable pages only.
  if (!decodeImage(*bytes)) {
    logFormat("Page not added: its %zu bytes are not a PNG or JPEG image that can be decoded", bytes->size());
    return;
  }
  try {
    auto page = std::make_shared<const std::string>(std::move(*bytes));
    std::lock_guard lock(mutex_);
    printImageArr_.push_back(std::move(page));
  } catch (const std::bad_alloc&) {
    logLine("Page not added: out of memory");
  }
}

void PrintService::keepSaveFile(const std::string& path, const std::string& body) {
  std::string name;
  std::shared_ptr<const std::string> data;
  try {
    name = saveNameFromPath(path);
    data = std::make_shared<const std::string>(body);
  } catch (const std::bad_alloc&) {
    // Nothing is kept, so that the save this request schedules does not
    // write an earlier request's project in its place.
    logFormat("Save request not kept: out of memory for its %zu bytes; nothing will be saved", body.size());
    std::lock_guard lock(mutex_);
    imageName_.clear();
    imageData_.reset();
    return;
  }
  if (name.empty()) logLine("Save request names no file; the save panel proposes an empty name");
  std::lock_guard lock(mutex_);
  imageName_ = std::move(name);
  imageData_ = std::move(data);
}

std::string PrintService::saveNameFromPath(const std::string& path) {
  auto decoded = percentDecode(path);
  if (!decoded) return {};
  auto pieces = splitAll(*decoded, '?');
  if (pieces.size() < 2) return {};
  auto parts = splitAll(pieces[1], '=');
  if (parts.size() < 2) return {};
  return parts[1];
}

std::function<void()> PrintService::takePrintRun() {
  PrintRun run;
  {
    std::lock_guard lock(mutex_);
    run.job = job_;
    run.width = width_;
    run.height = height_;
    run.printNumber = printNumber_;
    run.pages = printImageArr_;
    run.printIndex = printIndex_;
  }
  return [this, run = std::move(run)] { startPrint(run); };
}

std::function<void()> PrintService::takeSave() {
  std::string name;
  std::shared_ptr<const std::string> data;
  {
    std::lock_guard lock(mutex_);
    name = imageName_;
    data = imageData_;
  }
  if (!data) return {};  // the request's project could not be kept
  return [this, name = std::move(name), data = std::move(data)] { saveTsFile(name, *data); };
}

PrintService::PrintRun PrintService::jobForTest() const {
  std::lock_guard lock(mutex_);
  return PrintRun{job_, width_, height_, printNumber_, printImageArr_, printIndex_};
}

void PrintService::saveTsFile(const std::string& name, const std::string& data) {
  auto url = runSavePanel(name);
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
  if (!writeFileAtomically(*path, data)) logFormat("Project file could not be written to \"%s\"", path->c_str());
}

}  // namespace tessavo
