// The printing system: print settings, page formats, printers and print jobs
// on CUPS.
//
// These are the printing operations the print run relies on, each reporting a
// status (0 on success). PrintInfo bundles what one print run works with: the
// print settings, the page format and the print context (which printer is
// current and where the output goes). Values are plain data the caller owns.
// Printer is an open connection to one CUPS destination, either a queue of
// the local CUPS server or an ipp:// printer reached directly. The calls block
// while they talk to the printer; the service makes them on the main loop
// only. Nothing here throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

class Settings;

// Status values of the printing operations. Failures that come from CUPS
// carry its IPP status instead (for example 0x0507, printer busy).
inline constexpr int kPrintStatusOk = 0;
// A value the operation cannot take (for instance zero copies).
inline constexpr int kPrintStatusInvalidValue = -50;
// No printer could be found or reached, and CUPS gave no status of its own.
inline constexpr int kPrintStatusNoPrinter = 0x0406;

// Points per millimetre (72 / 25.4).
inline constexpr double kPointsPerMillimetre = 2.834645669291339;
// How long connecting to a printer may take.
inline constexpr int kPrinterConnectTimeoutMs = 5000;
// A printer that prints one job at a time answers "busy" to the next job; it
// is asked again after this pause, up to the given number of times.
inline constexpr int kPrinterBusyRetryPauseMs = 50;
inline constexpr int kPrinterBusyRetries = 200;
// Name of the print job of every page.
inline constexpr const char* kPrintJobName = "Tessavo";

// One paper a printer offers: its media keyword, size and margins in points.
struct Paper {
  std::string media;  // CUPS media keyword ("iso_a4_210x297mm"); may be empty
  double width = 0;
  double height = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// A paper rectangle in points relative to the origin of the printable area.
struct PaperRect {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

// Where the print context's output goes.
enum class DestinationType : int { kPrinter = 1, kFile = 2, kPreview = 4 };

// Print settings: copies, page range, job name and named text settings.
struct PrintSettings {
  uint32_t copies = 1;
  bool copiesLocked = false;
  uint32_t firstPage = 1;
  uint32_t lastPage = UINT32_MAX;
  std::string jobName;
  std::map<std::string, std::string> values;  // sent with each job as options
};

// A page format: the paper of the page; absent means no paper is known and
// the printer's own default applies (no margins).
struct PageFormat {
  std::optional<Paper> paper;
};

// The print info of a run: settings, page format and print context.
struct PrintInfo {
  PrintSettings settings;
  PageFormat pageFormat;
  // The current printer: a CUPS destination name, an ipp:// or ipps:// URI,
  // or empty for the CUPS default destination.
  std::string printer;
  DestinationType destination = DestinationType::kPrinter;
};

// Sets the copy count; zero copies is refused with kPrintStatusInvalidValue.
int setCopies(PrintSettings& settings, uint32_t copies, bool lock);
// Sets the first and last allowed page; refused when first > last or first is 0.
int setPageRange(PrintSettings& settings, uint32_t first, uint32_t last);
// Sets the job name.
int setJobName(PrintSettings& settings, const std::string& name);
// Sets the named setting `key` to `value`; an empty key is refused.
int setValue(PrintSettings& settings, const std::string& key, const std::string& value);

// A page format for `paper`.
PageFormat pageFormatWithPaper(const Paper& paper);
// The paper rectangle of `format` relative to its printable area: left and
// top are minus the margins. All zero when the format has no paper.
PaperRect unadjustedPaperRect(const PageFormat& format);
// Where the print context prints to. Status 0.
int destinationType(const PrintInfo& info, DestinationType& type);

// Key of the setting that names the current printer.
inline constexpr const char* kSettingPrinter = "printer";

// The service's default printer (see PrintInfo::printer): the `printer`
// setting in `settings`, or empty for the CUPS default destination.
std::string defaultPrinterName(const Settings& settings);

class Printer;

// The result of looking up the current printer.
struct PrinterLookup {
  int status = kPrintStatusNoPrinter;
  std::unique_ptr<Printer> printer;  // set exactly when status is 0
};

// Opens the print context's current printer. On failure the status is
// CUPS's last error, or kPrintStatusNoPrinter.
PrinterLookup currentPrinter(const PrintInfo& info);

// An open connection to one printer; closes it on destruction.
class Printer {
 public:
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The papers the printer offers, in CUPS's order (by size). Status 0 on
  // success; an empty list with status 0 when it names none.
  int paperList(std::vector<Paper>& papers);

  // The printer's default paper, when it names one.
  std::optional<Paper> defaultPaper();

  // Prints `document` (bytes of MIME type `mimeType`) as one job named after
  // the settings' job name, with their copy count and named values as job
  // options and the page format's paper as media. Asks again while the
  // printer answers busy. Returns 0 or the IPP status of the failure.
  int printDocument(const PrintSettings& settings, const PageFormat& format, const std::string& mimeType,
                    std::string_view document);

 private:
  friend PrinterLookup currentPrinter(const PrintInfo& info);
  struct Impl;
  explicit Printer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessavo
