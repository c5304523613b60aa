// The interface of the GTK dialogs module (libtessavo_gtk_panels.so).
//
// The module holds the GTK code of the print and save dialogs, so that GTK
// and the libraries under it are loaded only when a dialog is shown. It
// passes plain data both ways and calls nothing of the service, so that it
// carries no copy of the service's state (log, settings). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/print_system.h"

namespace tessavo {

// File name of the module and the name of its entry function.
inline constexpr const char* kGtkPanelsModuleFile = "libtessavo_gtk_panels.so";
inline constexpr const char* kGtkPanelsModuleEntry = "tessavo_gtk_panels_module";
// Raised whenever the types below change.
inline constexpr int kGtkPanelsModuleVersion = 1;

// How a dialog ended.
enum class GtkPanelOutcome : int { kConfirmed, kCancelled, kNoDisplay };

// The choices of a confirmed print dialog.
struct GtkPrintChoice {
  enum class Target : int { kUnchanged, kPrinter, kFile };
  Target target = Target::kUnchanged;
  std::string printer;         // the printer's name when target is kPrinter
  int copies = 0;              // 0 when the dialog gave none
  std::optional<Paper> paper;  // the chosen page setup (no media keyword)
  bool landscape = false;
  bool reverseLandscape = false;
};

// Function table returned by the entry function.
struct GtkPanelsModule {
  int version;
  // The print dialog with `copies` and `paper`; fills `choice` when confirmed.
  GtkPanelOutcome (*printDialog)(uint32_t copies, const std::optional<Paper>& paper, GtkPrintChoice& choice);
  // The save dialog with `proposedName`; sets `url` (a file URL) when confirmed.
  GtkPanelOutcome (*saveDialog)(const std::string& proposedName, std::string& url);
};

// Signature of the entry function.
using GtkPanelsModuleEntry = const GtkPanelsModule* (*)();

}  // namespace tessavo
