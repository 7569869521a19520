// stage demo: the default scene evaluated over its frames, printed and written out.
#pragma once

#include <string>

struct DemoOptions {
  // Where the OBJ frames go; a folder under the current directory by default.
  std::string out = "sarkel-demo";
  // When set, the rigged, evaluated scene is saved there too.
  std::string save;
};

// Prints what the demo did; answers the process exit status.
int RunDemo(const DemoOptions& options);
