#include "support/BuildPaths.h"

#include <filesystem>
#include <system_error>

namespace velto::test {

const std::string& buildDir() {
  static const std::string folder = [] {
    std::error_code error;
    std::filesystem::path dir =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !error && !dir.empty(); dir = dir.parent_path()) {
      if (std::filesystem::exists(dir / "CMakeCache.txt", error)) return dir.string();
      if (dir == dir.root_path()) break;
    }
    return std::string(".");
  }();
  return folder;
}

std::string buildPath(std::string_view relative) {
  return (std::filesystem::path(buildDir()) / relative).lexically_normal().string();
}

}  // namespace velto::test
