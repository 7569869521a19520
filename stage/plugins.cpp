/*
 * Finds the modules in one folder, loads them in sorted order and holds them until the set is
 * destroyed, which unloads them after the undo records are cleared.
 */
#include "stage/plugins.h"

#include <algorithm>
#include <filesystem>

#include "host/hold.h"
#include "stage/install_layout.h"

namespace fs = std::filesystem;

bool PluginSet::Load(const std::string& dirGiven, std::string& error) {
  std::string dir = dirGiven.empty() ? DefaultPluginDir() : dirGiven;
  std::error_code ec;
  std::vector<fs::path> files;
  // If the folder cannot be opened, ec is set and the loop has no turns; the check below reports
  // it.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".dlm") files.push_back(e.path());
  }
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting makes the load order repeatable.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    error = dir + ": no plug-in modules (*.dlm) there";
    return false;
  }
  for (const fs::path& f : files) {
    std::string why;
    std::unique_ptr<LoadedModule> m = LoadedModule::Load(f.string(), &why);
    if (m == nullptr) {
      // Modules loaded before the failure stay in the set until its destructor runs.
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
