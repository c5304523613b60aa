#include "app/command_line.h"

#include <string>
#include <string_view>

#include "platform/folders.h"
#include "platform/settings.h"

namespace tessavo {
namespace {

constexpr const char* kProgramName = "tessavo-service";
constexpr const char* kVersion = TESSAVO_VERSION;
constexpr const char* kUsage = "Usage: tessavo-service [--help | --version]\n";

// The README's settings table as text (generated at build time).
constexpr const char* kSettingsTable =
#include "settings_help.inc"
    ;

std::string orUnknown(const std::optional<std::string>& path) {
  return path ? *path : "(unknown: neither $XDG_DATA_HOME, $XDG_CONFIG_HOME nor $HOME is set)";
}

void printHelp(const Folders& folders, std::FILE* out) {
  const std::string data = orUnknown(productDataFolderIn(folders));
  const std::string settings = orUnknown(Settings::fileIn(folders));
  std::fprintf(out,
               "%s %s: the local companion service of the Tessavo label and card printing\n"
               "editor. It answers the editor in the browser on http://localhost:3210 (the\n"
               "paper catalogue, catalogue updates, picture material, printing and saving\n"
               "projects). Without arguments it runs in the foreground and logs to standard\n"
               "error; installed, it starts with the graphical session as the systemd user\n"
               "unit tessavo-service.service (logs: journalctl --user -u tessavo-service).\n"
               "\n%s"
               "  --help     print this text\n"
               "  --version  print the version\n"
               "\n"
               "Data folder (created at start when missing):\n  %s\n"
               "  ($XDG_DATA_HOME/%s/%s, default ~/.local/share/%s/%s)\n"
               "Settings file (one key=value per line):\n  %s\n"
               "  ($XDG_CONFIG_HOME/%s/settings.ini, default ~/.config/%s/settings.ini)\n"
               "\n"
               "Settings, each read from its environment variable first, then from the\n"
               "settings file:\n%s",
               kProgramName, kVersion, kUsage, data.c_str(), kProductFolderName, kDataFolderName, kProductFolderName,
               kDataFolderName, settings.c_str(), kProductFolderName, kProductFolderName, kSettingsTable);
}

}  // namespace

std::optional<int> handleCommandLine(int argc, const char* const* argv, const Folders& folders, std::FILE* out,
                                     std::FILE* err) {
  if (argc <= 1) return std::nullopt;
  const std::string_view option = argv[1];
  if (argc == 2 && option == "--version") {
    std::fprintf(out, "%s %s\n", kProgramName, kVersion);
    return 0;
  }
  if (argc == 2 && (option == "--help" || option == "-h")) {
    printHelp(folders, out);
    return 0;
  }
  const bool known = option == "--version" || option == "--help" || option == "-h";
  std::fprintf(err, "%s: unknown argument '%s'\n%sTry 'tessavo-service --help'.\n", kProgramName,
               known ? argv[2] : argv[1], kUsage);
  return kExitUsage;
}

}  // namespace tessavo
