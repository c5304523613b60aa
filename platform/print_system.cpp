/*
 * Checks and stores print settings in plain structs, and passes printer work on to a CUPS module
 * loaded at run time. currentPrinter gets the module, opens the printer named in the PrintInfo and
 * wraps the handle in a Printer, whose methods call through the same module. The setters and page
 * format helpers need neither the module nor a printer.
 */
#include "platform/print_system.h"

#include <string>

#include "platform/cups_printer_module.h"
#include "platform/log.h"
#include "platform/program_module.h"
#include "platform/settings.h"

namespace tessavo {
namespace {

// The CUPS module, loaded on the first printer lookup; null (logged once)
// when it cannot be loaded.
const CupsPrinterModule* cupsModule() {
  // The static initializer runs once even when threads race, so a failed load also stays: later
  // calls get null without another attempt or log line.
  static const CupsPrinterModule* module = [] {
    const Result<void*> entry = programModuleEntry(kCupsPrinterModuleFile, kCupsPrinterModuleEntry);
    std::string error = entry.status().message();
    const CupsPrinterModule* loaded = entry.ok() ? reinterpret_cast<CupsPrinterModuleEntry>(*entry)() : nullptr;
    // The version is checked before the module is handed out, so callers never call through a
    // mismatched one.
    if (loaded && loaded->version != kCupsPrinterModuleVersion) {
      error = std::string(kCupsPrinterModuleFile) + " is of another version";
      loaded = nullptr;
    }
    if (!loaded) logFormat("The printing module cannot be loaded (%s); no printer can be reached", error.c_str());
    return loaded;
  }();
  return module;
}

}  // namespace

int setCopies(PrintSettings& settings, uint32_t copies, bool lock) {
  if (copies == 0) return kPrintStatusInvalidValue;
  settings.copies = copies;
  settings.copiesLocked = lock;
  return kPrintStatusOk;
}

int setPageRange(PrintSettings& settings, uint32_t first, uint32_t last) {
  if (first == 0 || first > last) return kPrintStatusInvalidValue;
  settings.firstPage = first;
  settings.lastPage = last;
  return kPrintStatusOk;
}

int setJobName(PrintSettings& settings, const std::string& name) {
  settings.jobName = name;
  return kPrintStatusOk;
}

int setValue(PrintSettings& settings, const std::string& key, const std::string& value) {
  if (key.empty()) return kPrintStatusInvalidValue;
  settings.values[key] = value;
  return kPrintStatusOk;
}

PageFormat pageFormatWithPaper(const Paper& paper) { return PageFormat{paper}; }

PaperRect unadjustedPaperRect(const PageFormat& format) {
  if (!format.paper) return {};
  const Paper& p = *format.paper;
  // The origin is the corner of the printable area: a paper 595 wide and 842 high with margins of
  // 18 gives top -18, left -18, bottom 824 and right 577.
  return PaperRect{-p.top, -p.left, p.height - p.top, p.width - p.left};
}

int destinationType(const PrintInfo& info, DestinationType& type) {
  type = info.destination;
  return kPrintStatusOk;
}

std::string defaultPrinterName(const Settings& settings) {
  return settings.get(kSettingPrinter).value_or(std::string());
}

struct Printer::Impl {
  const CupsPrinterModule* module = nullptr;
  CupsPrinterHandle* printer = nullptr;  // owned

  ~Impl() {
    if (printer) module->close(printer);
  }
};

Printer::Printer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr must see its destructor to delete it.
Printer::~Printer() = default;

PrinterLookup currentPrinter(const PrintInfo& info) {
  PrinterLookup result;
  const CupsPrinterModule* module = cupsModule();
  if (!module) return result;
  auto impl = std::make_unique<Printer::Impl>();
  impl->module = module;
  // On failure the status goes back to the caller as open left it; it starts as
  // kPrintStatusNoPrinter.
  impl->printer = module->open(info.printer, result.status);
  if (!impl->printer) return result;
  result.status = kPrintStatusOk;
  // make_unique cannot reach the private constructor, so this friend calls new itself.
  result.printer.reset(new Printer(std::move(impl)));
  return result;
}

int Printer::paperList(std::vector<Paper>& papers) { return impl_->module->paperList(impl_->printer, papers); }

std::optional<Paper> Printer::defaultPaper() {
  Paper paper;
  if (!impl_->module->defaultPaper(impl_->printer, paper)) return std::nullopt;
  return paper;
}

int Printer::printDocument(const PrintSettings& settings, const PageFormat& format, const std::string& mimeType,
                           std::string_view document) {
  return impl_->module->printDocument(impl_->printer, settings, format, mimeType, document);
}

}  // namespace tessavo
