// stage demo: the default scene rigged, evaluated over its frames and written out.
#pragma once

#include <string>

#include "stage/default_scene.h"

struct DemoOptions {
  // Where the OBJ frames and the glTF file go; a folder under the current directory by default.
  std::string out = "sarkel-demo";
  // When set, the rigged, evaluated scene is saved there too.
  std::string save;
  // Vertices of the arm; denser arms serve speed measurements.
  int armVertices = kDefaultArmVertices;
};

// The glTF file the demo writes into its folder.
inline constexpr const char* kDemoGltfName = "default.glb";

// Prints what the demo did; answers the process exit status.
int RunDemo(const DemoOptions& options);
