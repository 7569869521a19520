// stage open: what a scene file holds, printed for a person.
#pragma once

#include <string>

// Loads the scene at path and prints its nodes, modifiers and skins; answers the exit status
// (1 with one line on stderr when the file is refused).
int RunOpen(const std::string& path);
