// GTK 3 print and save dialogs, run modally on the calling (main) thread.
//
// The GTK code lives in the module libtessavo_gtk_panels.so next to the
// program (platform/gtk_panels_module.h), loaded with GTK on the first
// dialog. When the module cannot be loaded, or GTK cannot start (no usable
// display), the dialogs count as cancelled and that is logged. Main loop only.
#pragma once

#include <optional>
#include <string>

#include "platform/print_system.h"

namespace tessavo {

// Title of the save dialog window (tests find the window by it).
inline constexpr const char* kSaveDialogTitle = "Save Project";
// Title of the print dialog window.
inline constexpr const char* kPrintDialogTitle = "Print";

// The GTK print dialog with `info`'s copies and paper, its paper size and
// orientation controls shown. True on Print; then the chosen printer (or the
// file destination), copies, paper and orientation are written back into
// `info`.
bool runGtkPrintDialog(PrintInfo& info);

// The GTK save dialog with `proposedName` in its name field; the chosen file
// as a file URL, absent on cancel.
std::optional<std::string> runGtkSaveDialog(const std::string& proposedName);

}  // namespace tessavo
