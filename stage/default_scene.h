// The embedded default scene: a bone chain (a root and three bones) that bends over
// frames 0 to 100.
#pragma once

#include <vector>

#include "host/scene.h"

struct DefaultScene {
  // The chain in order from the root; each node holds a bone object.
  std::vector<INode*> chain;
};

// Builds the default scene's nodes into scene.
DefaultScene BuildDefaultScene(Scene& scene);
