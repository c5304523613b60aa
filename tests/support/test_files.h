// Test support: writing and reading whole files of a test's own folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessavo::testing {

// Writes `bytes` at `root`/`rel`, creating folders.
inline void writeFile(const std::string& root, const std::string& rel, const std::string& bytes) {
  std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The bytes of the file at `path` ("" when it cannot be read).
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tessavo::testing
