// The CUPS printing module: see platform/cups_printer_module.h.
#include "platform/cups_printer_module.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace tessavo {
namespace {

// CUPS gives lengths in hundredths of a millimetre.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
// Document data goes to the printer in pieces of this size.
constexpr size_t kWriteChunkBytes = 16 * 1024;

// Matches the lowercase schemes at the very start; every other name is looked up as a destination
// name.
bool isPrinterUri(const std::string& name) { return name.rfind("ipp://", 0) == 0 || name.rfind("ipps://", 0) == 0; }

// Status for a step that has just failed. CUPS may have recorded no error, and returning
// IPP_STATUS_OK would then read as success, so kPrintStatusNoPrinter takes its place.
int lastCupsStatus() {
  const ipp_status_t status = cupsLastError();
  return status == IPP_STATUS_OK ? kPrintStatusNoPrinter : static_cast<int>(status);
}

// Scales the size and the four margins alike: a width of 21000 becomes 21000 * 72 / 2540, about
// 595.28 points.
Paper paperFromSize(const cups_size_t& size) {
  Paper paper;
  paper.media = size.media;
  paper.width = size.width * kPointsPerHundredthMm;
  paper.height = size.length * kPointsPerHundredthMm;
  paper.left = size.left * kPointsPerHundredthMm;
  paper.top = size.top * kPointsPerHundredthMm;
  paper.right = size.right * kPointsPerHundredthMm;
  paper.bottom = size.bottom * kPointsPerHundredthMm;
  return paper;
}

}  // namespace

// Owns what CUPS hands out for one printer. openPrinter fills dest, http and info in that order
// and may give up after any of them, so the destructor checks each for null and frees in reverse.
struct CupsPrinterHandle {
  cups_dest_t* dest = nullptr;  // one destination, owned
  http_t* http = nullptr;
  cups_dinfo_t* info = nullptr;

  ~CupsPrinterHandle() {
    if (info) cupsFreeDestInfo(info);
    if (http) httpClose(http);
    if (dest) cupsFreeDests(1, dest);
  }
};

namespace {

// Looks up the destination, connects, then copies its capabilities. The unique_ptr holds the
// handle until release(), so each early return frees whatever was opened so far.
CupsPrinterHandle* openPrinter(const std::string& name, int& status) {
  auto impl = std::make_unique<CupsPrinterHandle>();
  if (isPrinterUri(name)) {
    impl->dest = cupsGetDestWithURI(nullptr, name.c_str());
    // Without this CUPS tries to set up a temporary queue in a local CUPS
    // server, which fails when the printer is reached directly.
    if (impl->dest) {
      // cupsAddOption returns the new count and may move the array, so both are stored back in
      // dest, which cupsFreeDests later frees.
      impl->dest->num_options =
          cupsAddOption("printer-uri-supported", name.c_str(), impl->dest->num_options, &impl->dest->options);
    }
  } else {
    // An empty name becomes null, which asks CUPS for the default destination.
    impl->dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
  }
  if (!impl->dest) {
    status = lastCupsStatus();
    return nullptr;
  }
  char resource[1024];
  // The resource path written to the buffer is not used afterwards; later calls go by http, dest
  // and info.
  impl->http = cupsConnectDest(impl->dest, CUPS_DEST_FLAGS_NONE, kPrinterConnectTimeoutMs, nullptr, resource,
                               sizeof resource, nullptr, nullptr);
  if (!impl->http) {
    status = lastCupsStatus();
    return nullptr;
  }
  impl->info = cupsCopyDestInfo(impl->http, impl->dest);
  if (!impl->info) {
    status = lastCupsStatus();
    return nullptr;
  }
  status = kPrintStatusOk;
  // From here the caller owns the handle and must give it back through closePrinter.
  return impl.release();
}

void closePrinter(CupsPrinterHandle* printer) { delete printer; }

// Count and index lookup use the same flags, so the indexes refer to the same list. A size that
// cannot be read is skipped, and a printer without any gives an empty list with kPrintStatusOk.
int paperList(CupsPrinterHandle* printer, std::vector<Paper>& papers) {
  papers.clear();
  const int count = cupsGetDestMediaCount(printer->http, printer->dest, printer->info, CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (cupsGetDestMediaByIndex(printer->http, printer->dest, printer->info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      papers.push_back(paperFromSize(size));
    }
  }
  return kPrintStatusOk;
}

// Writes `paper` only on success; the caller's value survives a false result.
bool defaultPaper(CupsPrinterHandle* printer, Paper& paper) {
  // cupsGetDestMediaDefault may name a paper other than the printer's
  // media-default, so the default is looked up by its keyword.
  ipp_attribute_t* attribute = cupsFindDestDefault(printer->http, printer->dest, printer->info, "media");
  const char* media = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
  if (!media) return false;
  cups_size_t size{};
  if (!cupsGetDestMediaByName(printer->http, printer->dest, printer->info, media, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
    return false;
  }
  paper = paperFromSize(size);
  return true;
}

// Sends the document as one job: build the options, create the job, open its document, write the
// data, finish. A failure while opening or writing cancels the job already created.
int printDocument(CupsPrinterHandle* printer, const PrintSettings& settings, const PageFormat& format,
                  const std::string& mimeType, std::string_view document) {
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [key, value] : settings.values) count = cupsAddOption(key.c_str(), value.c_str(), count, &options);
  // Added after settings.values because cupsAddOption replaces an option of the same name, so this
  // count wins. The cap keeps the cast from going negative: 3000000000 becomes 2147483647.
  count = cupsAddIntegerOption(CUPS_COPIES, static_cast<int>(std::min<uint32_t>(settings.copies, INT32_MAX)), count,
                               &options);
  if (format.paper) {
    std::string media = format.paper->media;
    cups_size_t size{};
    // Only a paper without a keyword is matched by size, converted back to hundredths of a
    // millimetre (595.28 points gives 21000). Without a match no media option is added here.
    if (media.empty() &&
        cupsGetDestMediaBySize(printer->http, printer->dest, printer->info,
                               static_cast<int>(std::lround(format.paper->width / kPointsPerHundredthMm)),
                               static_cast<int>(std::lround(format.paper->height / kPointsPerHundredthMm)),
                               CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      media = size.media;
    }
    if (!media.empty()) count = cupsAddOption(CUPS_MEDIA, media.c_str(), count, &options);
  }
  // Frees the option array on each of the returns below.
  struct OptionsGuard {
    int& count;
    cups_option_t*& options;
    ~OptionsGuard() { cupsFreeOptions(count, options); }
  } guard{count, options};

  int jobId = 0;
  ipp_status_t status = IPP_STATUS_ERROR_BUSY;
  // One first try plus up to kPrinterBusyRetries more; any status other than busy, good or bad,
  // ends the loop.
  for (int attempt = 0; attempt <= kPrinterBusyRetries; ++attempt) {
    status = cupsCreateDestJob(printer->http, printer->dest, printer->info, &jobId, settings.jobName.c_str(), count,
                               options);
    if (status != IPP_STATUS_ERROR_BUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPrinterBusyRetryPauseMs));
  }
  // IPP has several success codes up to this one, such as "ok, but attributes ignored", so
  // comparing with IPP_STATUS_OK alone would reject accepted jobs.
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) return static_cast<int>(status);

  auto cancel = [&] { cupsCancelDestJob(printer->http, printer->dest, jobId); };
  // The final 1 marks this as the job's last document.
  if (cupsStartDestDocument(printer->http, printer->dest, printer->info, jobId, "page.png", mimeType.c_str(), 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE) {
    // Read before cancel(), which is a CUPS request itself and would replace the last error.
    const int failed = lastCupsStatus();
    cancel();
    return failed;
  }
  // 40000 bytes go out as 16384, 16384 and 7232; an empty document skips the loop.
  for (size_t offset = 0; offset < document.size(); offset += kWriteChunkBytes) {
    const size_t length = std::min(kWriteChunkBytes, document.size() - offset);
    if (cupsWriteRequestData(printer->http, document.data() + offset, length) != HTTP_STATUS_CONTINUE) {
      // Ends the open request so that CUPS can take in the printer's answer before the status is
      // read.
      cupsFinishDestDocument(printer->http, printer->dest, printer->info);
      const int failed = lastCupsStatus();
      cancel();
      return failed;
    }
  }
  const ipp_status_t finished = cupsFinishDestDocument(printer->http, printer->dest, printer->info);
  if (finished > IPP_STATUS_OK_EVENTS_COMPLETE) return static_cast<int>(finished);
  return kPrintStatusOk;
}

// Initialized by position, so the order must follow the fields of CupsPrinterModule.
constexpr CupsPrinterModule kModule{
    kCupsPrinterModuleVersion, openPrinter, closePrinter, paperList, defaultPaper, printDocument};

}  // namespace
}  // namespace tessavo

// C linkage keeps the name unmangled for the lookup by kCupsPrinterModuleEntry, and default
// visibility exports it. The table is static, so the pointer holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const tessavo::CupsPrinterModule* tessavo_cups_printer_module() {
  return &tessavo::kModule;
}
