#include "platform/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace tessavo {
namespace {

// The link that names the running program.
constexpr const char* kSelfExe = "/proc/self/exe";

struct LoadedModule {
  void* handle = nullptr;  // never closed
  std::string error;       // set when handle is null
};

std::vector<std::filesystem::path> moduleFolders() {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink(kSelfExe, ec);
  if (!ec) folders.push_back(self.parent_path());
#ifdef TESSAVO_MODULE_BUILD_DIR
  if (folders.empty() || folders.front() != TESSAVO_MODULE_BUILD_DIR) folders.emplace_back(TESSAVO_MODULE_BUILD_DIR);
#endif
  return folders;
}

LoadedModule loadModule(const char* fileName) {
  LoadedModule module;
  try {
    for (const auto& folder : moduleFolders()) {
      const auto path = folder / fileName;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      // Local symbols: a module's libraries stay out of everyone else's lookups.
      module.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module.handle) return module;
      const char* why = ::dlerror();
      module.error = why ? why : "dlopen failed";
      return module;
    }
    module.error = std::string(fileName) + " is not next to the program";
  } catch (const std::exception& e) {
    module.error = e.what();
  }
  return module;
}

}  // namespace

void* programModuleEntry(const char* fileName, const char* entry, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, LoadedModule> modules;  // by file name; guarded by mutex
  std::lock_guard<std::mutex> lock(mutex);
  auto found = modules.find(fileName);
  if (found == modules.end()) found = modules.emplace(fileName, loadModule(fileName)).first;
  const LoadedModule& module = found->second;
  if (!module.handle) {
    error = module.error;
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(module.handle, entry);
  if (!address) {
    const char* why = ::dlerror();
    error = std::string(fileName) + ": " + (why ? why : "no symbol " + std::string(entry));
  }
  return address;
}

}  // namespace tessavo
