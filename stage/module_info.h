// stage info: loads a plug-in module the way the host does and lists what it offers.
#pragma once

#include <string>

// Prints the module's description, version and classes to stdout: 0. A module that cannot be
// loaded gives one line on stderr: 1.
int RunInfo(const std::string& path);
