// The interface of the CUPS printing module (libtessavo_cups_printer.so).
//
// The module holds the CUPS client code behind Printer, so that libcups and
// the libraries under it are loaded only when a printer is first looked up.
// It passes plain data both ways and calls nothing of the service. A handle
// is used by one thread at a time, like the Printer that owns it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/print_system.h"

namespace tessavo {

// File name of the module and the name of its entry function.
inline constexpr const char* kCupsPrinterModuleFile = "libtessavo_cups_printer.so";
inline constexpr const char* kCupsPrinterModuleEntry = "tessavo_cups_printer_module";
// Raised whenever the types below change.
inline constexpr int kCupsPrinterModuleVersion = 1;

// One connected printer inside the module.
struct CupsPrinterHandle;

// Function table returned by the entry function; the calls are those of
// Printer (print_system.h).
struct CupsPrinterModule {
  int version;
  // Connects to the printer `name` (destination name, ipp(s):// URI, or empty
  // for the default). Null with `status` set to the failure's IPP status.
  CupsPrinterHandle* (*open)(const std::string& name, int& status);
  // Disconnects and frees `printer`.
  void (*close)(CupsPrinterHandle* printer);
  int (*paperList)(CupsPrinterHandle* printer, std::vector<Paper>& papers);
  // True with `paper` set when the printer names a default paper.
  bool (*defaultPaper)(CupsPrinterHandle* printer, Paper& paper);
  int (*printDocument)(CupsPrinterHandle* printer, const PrintSettings& settings, const PageFormat& format,
                       const std::string& mimeType, std::string_view document);
};

// Signature of the entry function.
using CupsPrinterModuleEntry = const CupsPrinterModule* (*)();

}  // namespace tessavo
