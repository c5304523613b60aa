/*
 * Runs the print and save dialogs through a separately loaded GTK module and turns their outcome
 * into the service's own types. Both entry points fetch the function table from panelsModule, call
 * the dialog and let dialogRan sort out a missing display. A missing module, a missing display and
 * a cancelled dialog all look the same to the caller.
 */
#include "platform/gtk_panels.h"

#include <cmath>

#include "platform/gtk_panels_module.h"
#include "platform/log.h"
#include "platform/program_module.h"

namespace tessavo {
namespace {

// The IPP job option for a turned page, and its values.
constexpr const char* kOrientationKey = "orientation-requested";
constexpr const char* kOrientationLandscape = "4";
constexpr const char* kOrientationReverseLandscape = "5";

// The dialogs module, loaded on the first dialog; null (logged once) when it
// cannot be loaded.
const GtkPanelsModule* panelsModule() {
  // A static initializer runs once, so a failed load is remembered too and not tried again.
  static const GtkPanelsModule* module = [] {
    const Result<void*> entry = programModuleEntry(kGtkPanelsModuleFile, kGtkPanelsModuleEntry);
    std::string error = entry.status().message();
    const GtkPanelsModule* loaded = entry.ok() ? reinterpret_cast<GtkPanelsModuleEntry>(*entry)() : nullptr;
    // Checked before any function pointer of the table is called, as another version may lay it
    // out differently.
    if (loaded && loaded->version != kGtkPanelsModuleVersion) {
      error = std::string(kGtkPanelsModuleFile) + " is of another version";
      loaded = nullptr;
    }
    if (!loaded) logFormat("The system panels cannot be loaded (%s); they count as cancelled", error.c_str());
    return loaded;
  }();
  return module;
}

// True when the dialog ran; a display GTK cannot use is logged once.
bool dialogRan(GtkPanelOutcome outcome) {
  static bool loggedNoDisplay = false;  // main thread only
  if (outcome != GtkPanelOutcome::kNoDisplay) return true;
  if (!loggedNoDisplay) logLine("The system panels cannot start without a usable display; they count as cancelled");
  loggedNoDisplay = true;
  return false;
}

}  // namespace

// Changes `info` only after a confirmed dialog; on false it is as the caller passed it.
bool runGtkPrintDialog(PrintInfo& info) {
  const GtkPanelsModule* module = panelsModule();
  if (!module) return false;
  GtkPrintChoice choice;
  const GtkPanelOutcome outcome = module->printDialog(info.settings.copies, info.pageFormat.paper, choice);
  if (!dialogRan(outcome) || outcome != GtkPanelOutcome::kConfirmed) return false;
  if (choice.target == GtkPrintChoice::Target::kFile) {
    info.destination = DestinationType::kFile;
  } else if (choice.target == GtkPrintChoice::Target::kPrinter) {
    info.destination = DestinationType::kPrinter;
    info.printer = choice.printer;
  }
  // Zero or less leaves the earlier count; the lock flag is passed on as it stands.
  if (choice.copies > 0) setCopies(info.settings, static_cast<uint32_t>(choice.copies), info.settings.copiesLocked);
  if (choice.paper) {
    Paper paper = *choice.paper;
    // Sizes less than half a point apart count as the same paper, so 595.28 against 595 keeps the
    // known media keyword, which the dialog's paper may lack.
    if (info.pageFormat.paper && std::abs(info.pageFormat.paper->width - paper.width) < 0.5 &&
        std::abs(info.pageFormat.paper->height - paper.height) < 0.5) {
      paper.media = info.pageFormat.paper->media;
    }
    info.pageFormat = pageFormatWithPaper(paper);
    // A turned page is asked of the printer; upright is its default.
    if (choice.landscape || choice.reverseLandscape) {
      // Landscape wins if both flags are set.
      setValue(info.settings, kOrientationKey, choice.landscape ? kOrientationLandscape : kOrientationReverseLandscape);
    } else {
      // Removes a value left by an earlier choice, which would otherwise turn this page too.
      info.settings.values.erase(kOrientationKey);
    }
  }
  return true;
}

// Gives the chosen location as the URL the module filled in.
std::optional<std::string> runGtkSaveDialog(const std::string& proposedName) {
  const GtkPanelsModule* module = panelsModule();
  if (!module) return std::nullopt;
  std::string url;
  const GtkPanelOutcome outcome = module->saveDialog(proposedName, url);
  if (!dialogRan(outcome) || outcome != GtkPanelOutcome::kConfirmed) return std::nullopt;
  return url;
}

}  // namespace tessavo
