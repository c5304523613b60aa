#include "app/data_folder_setup.h"

#include <filesystem>

#include "platform/folders.h"
#include "platform/log.h"

namespace tessavo {

bool ensureProductDataFolder(const Folders& folders) {
  auto folder = productDataFolderIn(folders);
  if (!folder) {
    logLine("No home directory: the product data folder cannot be located");
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(*folder, ec)) return true;
  if (!std::filesystem::create_directories(*folder, ec) || ec) {
    logLine("Could not create the product data folder " + *folder + ": " + ec.message());
    return false;
  }
  logLine("Created the product data folder " + *folder);
  return true;
}

}  // namespace tessavo
