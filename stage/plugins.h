// The plug-in modules the stage runs with. Every module in the plug-in folder is loaded at
// start and stays loaded until the stage ends, after its scenes are gone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"

class PluginSet {
 public:
  // Loads every *.dlm in dir, or, when dir is empty, in $SARKEL_PLUGIN_DIR, else in the
  // folder of built modules beside the stage executable. False, with error naming the module
  // or folder and the cause, when a module does not load or none is found.
  bool Load(const std::string& dir, std::string& error);
  ~PluginSet();

  const std::vector<std::unique_ptr<LoadedModule>>& Modules() const { return modules; }

 private:
  std::vector<std::unique_ptr<LoadedModule>> modules;
};

