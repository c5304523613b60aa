/*
 * Finds, loads and caches shared modules, and looks up symbols in them. programModuleEntry keeps
 * one LoadedModule per file name under a mutex. On the first request loadModule tries the folders
 * derived from the running program's path; later requests go straight to the symbol lookup or the
 * stored failure.
 */
#include "platform/program_module.h"

#include <dlfcn.h>

#include <cassert>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "platform/mutex.h"

namespace tessavo {
namespace {

// The link that names the running program.
constexpr const char* kSelfExe = "/proc/self/exe";

struct LoadedModule {
  void* handle = nullptr;  // never closed
  Status status;           // not ok when handle is null
};

// The build folder, for programs that run from below it (the tests); empty
// in builds that do not say.
std::filesystem::path buildFolder() {
#ifdef TESSAVO_MODULE_BUILD_DIR
  return TESSAVO_MODULE_BUILD_DIR;
#else
  return {};
#endif
}

// The install folder of the modules relative to the program's folder.
std::filesystem::path installedModuleFolder() {
#ifdef TESSAVO_MODULE_RELATIVE_DIR
  return TESSAVO_MODULE_RELATIVE_DIR;
#else
  return {};
#endif
}

// Compares whole path components, not text: /b/out/tests is below /b/out, while /b/outer is not,
// because outer differs from out.
bool isAtOrBelow(const std::filesystem::path& folder, const std::filesystem::path& top) {
  auto folderPart = folder.begin();
  for (auto topPart = top.begin(); topPart != top.end(); ++topPart, ++folderPart) {
    if (topPart->empty()) continue;  // trailing separator of `top`
    if (folderPart == folder.end() || *folderPart != *topPart) return false;
  }
  return true;
}

std::vector<std::filesystem::path> runningProgramModuleFolders() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink(kSelfExe, ec);
  // programModuleFolders asserts an absolute folder, so any other link text ends the search with
  // no folders.
  if (ec || !self.is_absolute()) return {};
  return programModuleFolders(self.parent_path(), installedModuleFolder(), buildFolder());
}

LoadedModule loadModule(const char* fileName) {
  LoadedModule module;
  try {
    for (const auto& folder : runningProgramModuleFolders()) {
      const auto path = folder / fileName;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      // Local symbols: a module's libraries stay out of everyone else's lookups.
      module.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      // The first folder holding the file decides: when dlopen fails there, later folders are not
      // tried.
      if (module.handle) return module;
      const char* why = ::dlerror();
      module.status = Status::ioError(why ? why : "dlopen failed");
      return module;
    }
    module.status = Status::notFound(std::string(fileName) + " is not next to the program");
  } catch (const std::exception& e) {
    module.status = Status::ioError(e.what());
  }
  return module;
}

}  // namespace

std::vector<std::filesystem::path> programModuleFolders(const std::filesystem::path& programFolder,
                                                        const std::filesystem::path& installedRelative,
                                                        const std::filesystem::path& buildFolder) {
  assert(programFolder.is_absolute());
  std::vector<std::filesystem::path> folders;
  // Normalizing is purely textual: /usr/bin joined with ../lib/x becomes /usr/lib/x, without
  // following links.
  if (!installedRelative.empty()) folders.push_back((programFolder / installedRelative).lexically_normal());
  folders.push_back(programFolder);
  // The inequality keeps a program that sits directly in the build folder from having it listed
  // twice.
  if (!buildFolder.empty() && buildFolder != programFolder && isAtOrBelow(programFolder, buildFolder)) {
    folders.push_back(buildFolder);
  }
  return folders;
}

Result<void*> programModuleEntry(const char* fileName, const char* entry) {
  static Mutex mutex;
  static std::map<std::string, LoadedModule> modules GUARDED_BY(mutex);  // by file name
  // Held through the load, so threads asking for the same module at once load it a single time.
  MutexLock lock(mutex);
  auto found = modules.find(fileName);
  if (found == modules.end()) found = modules.emplace(fileName, loadModule(fileName)).first;
  const LoadedModule& module = found->second;
  // A null handle goes with a failed status, which Result requires of a Status it is made from.
  if (!module.handle) return module.status;
  ::dlerror();
  void* address = ::dlsym(module.handle, entry);
  if (address) return address;
  // Older error text was cleared before dlsym, so what is read here belongs to this lookup.
  const char* why = ::dlerror();
  return Status::notFound(std::string(fileName) + ": " + (why ? why : "no symbol " + std::string(entry)));
}

}  // namespace tessavo
