// The print run of PrintService: print panel, paper choice and the pages.
#include <cmath>

#include "platform/log.h"
#include "platform/panels.h"
#include "print/page_layout.h"
#include "print/print_service.h"

namespace tessavo {

PrintInfo& PrintService::printInfo() {
  mainLoop_.assertCurrentThread();
  if (!printInfo_) {
    PrintInfo info;
    info.printer = defaultPrinterName(settings_);
    // The page format starts with the printer's default paper, as far as the
    // printer can be reached now.
    auto lookup = currentPrinter(info);
    if (lookup.status == kPrintStatusOk) {
      if (auto paper = lookup.printer->defaultPaper()) info.pageFormat = pageFormatWithPaper(*paper);
    }
    printInfo_ = std::move(info);
  }
  return *printInfo_;
}

void PrintService::choosePaper(PrintInfo& info, int64_t width, int64_t height) {
  std::vector<Paper> papers;
  auto lookup = currentPrinter(info);
  const int status = lookup.status == kPrintStatusOk ? lookup.printer->paperList(papers) : lookup.status;
  logFormat("err1=%d", status);
  if (status != kPrintStatusOk) return;
  const double widthPoints = static_cast<double>(width) * kPointsPerMillimetre;
  const double heightPoints = static_cast<double>(height) * kPointsPerMillimetre;
  if (auto index = matchPaper(papers, widthPoints, heightPoints)) info.pageFormat = pageFormatWithPaper(papers[*index]);
}

void PrintService::startPrint(const PrintRun& run) {
  mainLoop_.assertCurrentThread();
  PrintInfo& info = printInfo();
  // A failed setting leaves the print info's earlier value in place.
  setCopies(info.settings, static_cast<uint32_t>(run.printNumber), true);
  setPageRange(info.settings, 1, 1);
  setJobName(info.settings, kPrintJobName);
  choosePaper(info, run.width, run.height);

  if (!runPrintPanel(info, run.request, settings_)) return;  // cancelled: the pages stay for the next "/print/end"

  // Pages printed by an earlier run of the same job are not printed again.
  size_t index = run.printIndex;
  {
    MutexLock lock(mutex_);
    if (job_ == run.job) index = printIndex_;
  }
  while (index < run.pages.size()) {
    printData(*run.pages[index]);
    ++index;
    {
      MutexLock lock(mutex_);
      if (job_ == run.job) printIndex_ = index;
    }
    if (index == run.pages.size()) printInfo_.reset();
  }
}

void PrintService::printData(const std::string& page) {
  mainLoop_.assertCurrentThread();
  PrintInfo& info = printInfo();
  auto lookup = currentPrinter(info);
  if (lookup.status != kPrintStatusOk) {
    logFormat("Got an error from PMSessionGetCurrentPrinter (%d)", lookup.status);
    return;
  }
  setValue(info.settings, "fit-to-page", "true");
  const float margin = static_cast<float>(std::fabs(unadjustedPaperRect(info.pageFormat).left));
  auto trimmed = trimPage(page, margin, pngWorkers_);
  if (!trimmed) {
    logFormat("Page not printed: it cannot be decoded, or nothing is left of it after trimming %.3f points",
              2.0 * margin);
    return;
  }
  DestinationType destination = DestinationType::kPrinter;
  const int status = destinationType(info, destination);
  logFormat("status=%d", status);
  if (status == kPrintStatusOk && destination == DestinationType::kPrinter) {
    const int err = lookup.printer->printDocument(info.settings, info.pageFormat, kPageMimeType, trimmed->png);
    logFormat("err=%d", err);
  } else {
    logFormat("printDestination=%d", static_cast<int>(destination));
  }
}

}  // namespace tessavo
