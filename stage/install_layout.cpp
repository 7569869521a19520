/*
 * Finds folders from the running executable's own path: both lookups start one level above the
 * binary's folder, and an empty answer from StageBinaryDir sends each to its fallback.
 */
#include "stage/install_layout.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string StageBinaryDir() {
  std::error_code ec;
  // The link is resolved once: for /x/stage/stage the answer is /x/stage.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string DefaultPluginDir() {
  if (const char* env = std::getenv("SARKEL_PLUGIN_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  const std::string dir = StageBinaryDir();
  if (dir.empty()) return "plugin";
  const fs::path up = fs::path(dir).parent_path();
  std::error_code ec;
  // For a binary in /x/bin, /x/plugin is tried first, then /x/lib/sarkel/plugins. A lookup that
  // fails counts as no folder.
  for (fs::path candidate : {up / "plugin", up / "lib" / "sarkel" / "plugins"}) {
    if (fs::is_directory(candidate, ec)) return candidate.string();
  }
  // Neither folder exists, but a path is still returned, so PluginSet::Load can name it in its
  // error.
  return (up / "plugin").string();
}

std::string DefaultWebRoot(const std::string& builtRoot) {
  const std::string dir = StageBinaryDir();
  if (!dir.empty()) {
    const fs::path installed = fs::path(dir).parent_path() / "share" / "sarkel" / "web";
    std::error_code ec;
    if (fs::is_regular_file(installed / "index.html", ec)) return installed.string();
  }
  return builtRoot;
}
