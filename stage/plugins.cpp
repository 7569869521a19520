#include "stage/plugins.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/hold.h"

namespace fs = std::filesystem;

std::string DefaultPluginDir() {
  if (const char* env = std::getenv("SARKEL_PLUGIN_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "plugin";
  // The build tree puts the stage in stage/ and the modules in plugin/; an installed stage
  // keeps them in lib/sarkel beside bin/.
  for (fs::path candidate : {exe.parent_path().parent_path() / "plugin",
                             exe.parent_path().parent_path() / "lib" / "sarkel"}) {
    if (fs::is_directory(candidate, ec)) return candidate.string();
  }
  return (exe.parent_path().parent_path() / "plugin").string();
}

bool PluginSet::Load(const std::string& dirGiven, std::string& error) {
  std::string dir = dirGiven.empty() ? DefaultPluginDir() : dirGiven;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".dlm") files.push_back(e.path());
  }
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    error = dir + ": no plug-in modules (*.dlm) there";
    return false;
  }
  for (const fs::path& f : files) {
    std::string why;
    std::unique_ptr<LoadedModule> m = LoadedModule::Load(f.string(), &why);
    if (m == nullptr) {
      error = why;
      return false;
    }
    modules.push_back(std::move(m));
  }
  return true;
}

PluginSet::~PluginSet() {
  // Undo records hold the modules' code; they go before the modules do.
  theHold.ClearStacks();
  while (!modules.empty()) modules.pop_back();
}
