#include "platform/panels.h"

#include "platform/gtk_panels.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace tessavo {
namespace {

bool hasDisplay(const Environment& environment) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const auto value = environment.get(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

std::string panelMode(const Settings& settings, const char* key) {
  auto mode = settings.get(key);
  if (mode && !mode->empty()) return *mode;
  return hasDisplay(settings.environment()) ? kPanelSystem : kPanelCancel;
}

// False, with a log line, when the no-panel mode `mode` of `key` may not
// act for `request`; the panel then counts as cancelled.
bool mayActUnseen(const char* key, const std::string& mode, const PanelRequest& request) {
  if (!request.unseenRefusal) return true;
  logFormat("%s=%s not used for the request from %s (%s); the panel counts as cancelled", key, mode.c_str(),
            request.source.c_str(), request.unseenRefusal->c_str());
  return false;
}

}  // namespace

// Cuts at the first NUL, where C file calls would end the name, then keeps what follows the last
// slash: "a/b.txt" gives "b.txt". "dir/" leaves nothing and is absent, as are "." and "..", which
// name directories.
std::optional<std::string> plainFileName(const std::string& name) {
  std::string plain = name.substr(0, name.find('\0'));
  const size_t slash = plain.find_last_of('/');
  if (slash != std::string::npos) plain.erase(0, slash + 1);
  if (plain.empty() || plain == "." || plain == "..") return std::nullopt;
  return plain;
}

std::string fileUrlForPath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "file://";
  // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for UTF-8 bytes. A space,
  // 0x20, becomes "%20"; slashes stay, as they separate the path's parts.
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool runPrintPanel(PrintInfo& info, const PanelRequest& request, const Settings& settings) {
  const std::string mode = panelMode(settings, kSettingPrintPanel);
  // Confirming without a panel leaves `info` as the caller set it.
  if (mode == kPanelConfirm) return mayActUnseen(kSettingPrintPanel, mode, request);
  if (mode == kPanelSystem) return runGtkPrintDialog(info);
  if (mode != kPanelCancel)
    logFormat("Unknown print_panel setting \"%s\"; the print panel counts as cancelled", mode.c_str());
  return false;
}

std::optional<std::string> runSavePanel(const std::string& proposedName, const PanelRequest& request,
                                        const Settings& settings) {
  const std::string mode = panelMode(settings, kSettingSavePanel);
  if (mode == kPanelSystem) return runGtkSaveDialog(proposedName);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the mode is the folder.
  if (mode.rfind(kPanelFolderPrefix, 0) == 0) {
    if (!mayActUnseen(kSettingSavePanel, mode, request)) return std::nullopt;
    std::string folder = mode.substr(std::char_traits<char>::length(kPanelFolderPrefix));
    auto name = plainFileName(proposedName);
    // The folder must be absolute: a relative one would not give a valid file URL.
    if (folder.empty() || folder[0] != '/' || !name) {
      logFormat("Save panel folder mode cannot place \"%s\" in \"%s\"; nothing is saved", proposedName.c_str(),
                folder.c_str());
      return std::nullopt;
    }
    if ((*name)[0] == '.') {
      // A hidden name (".bashrc", ".profile") is a settings file of some
      // program, never a project the editor proposes; no one saw it chosen.
      logFormat(
          "Save panel folder mode does not write the hidden file name \"%s\" (proposed \"%s\"); the panel "
          "counts as cancelled",
          name->c_str(), proposedName.c_str());
      return std::nullopt;
    }
    // Exactly one slash is needed at the join: "/out" and "/out/" both give "/out/a.txt" for
    // "a.txt".
    if (folder.back() != '/') folder += '/';
    return fileUrlForPath(folder + *name);
  }
  if (mode != kPanelCancel)
    logFormat("Unknown save_panel setting \"%s\"; the save panel counts as cancelled", mode.c_str());
  return std::nullopt;
}

}  // namespace tessavo
