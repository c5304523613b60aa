// The print panel and the save panel.
//
// Each panel runs modally on the main loop. How it is shown is chosen by a
// setting of the given store, read on every call: `print_panel` is "system" (the GTK print
// dialog), "confirm" (no dialog, the user's answer is yes) or "cancel";
// `save_panel` is "system" (the GTK save dialog), "folder:DIR" (no dialog,
// the file goes to DIR under the proposed name reduced to a plain file name;
// a name that then starts with "." counts as cancelled and is logged)
// or "cancel". Without a setting, "system" is used when the store's
// environment names a display (DISPLAY or WAYLAND_DISPLAY), else "cancel". A system panel that cannot start (no usable
// display) counts as cancelled and is logged. The no-panel modes "confirm" and "folder:DIR" answer in the person's
// place, so they act only for a request its caller trusts (PanelRequest); for any other they count as cancelled, with a
// log line saying why. Main loop only.
#pragma once

#include <optional>
#include <string>

#include "platform/print_system.h"
#include "platform/settings.h"

namespace tessavo {

// Keys of the panel settings.
inline constexpr const char* kSettingPrintPanel = "print_panel";
inline constexpr const char* kSettingSavePanel = "save_panel";
// Text of the panel settings.
inline constexpr const char* kPanelSystem = "system";
inline constexpr const char* kPanelConfirm = "confirm";
inline constexpr const char* kPanelCancel = "cancel";
inline constexpr const char* kPanelFolderPrefix = "folder:";

// The request a panel is put up for.
struct PanelRequest {
  // Why the no-panel modes may not act for it; absent when they may.
  std::optional<std::string> unseenRefusal;
  // Where it came from, for the log line ("peer ... with origin ...").
  std::string source;

  // A request of this computer's own that the no-panel modes may serve.
  static PanelRequest trusted() { return PanelRequest{std::nullopt, "this computer"}; }
};

// Runs the print panel with `info`, offering its paper size and orientation,
// for `request`. True when the user confirmed. A confirmed system panel
// writes the user's choices back into `info`: printer, destination, copies
// and paper.
bool runPrintPanel(PrintInfo& info, const PanelRequest& request, const Settings& settings);

// Runs the save panel with its file name field set to `proposedName`, for
// `request`. The chosen location as a file URL ("file:///dir/name",
// percent-encoded), or absent when the user cancelled.
std::optional<std::string> runSavePanel(const std::string& proposedName, const PanelRequest& request,
                                        const Settings& settings);

// `name` reduced to a plain file name: the text after its last "/" (and
// before any NUL byte); absent when that is empty, "." or "..".
std::optional<std::string> plainFileName(const std::string& name);

// A file URL for the absolute `path`: "file://" and the path with every byte
// outside the unreserved set and "/" percent-encoded.
std::string fileUrlForPath(const std::string& path);

}  // namespace tessavo
