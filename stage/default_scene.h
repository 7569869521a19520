// The embedded default scene: a bone chain (a root and three bones) that bends over frames 0
// to 100, and a capped cylinder arm of about 5,000 vertices bound through a SarkelObj space
// warp to a skin modifier whose bones are the chain.
#pragma once

#include <vector>

#include "host/scene.h"

class BonesModifier;

struct DefaultScene {
  // The chain in order from the root; each node holds a bone object.
  std::vector<INode*> chain;
  INode* arm = nullptr;
  INode* spaceWarp = nullptr;
  BonesModifier* skin = nullptr;
};

inline constexpr int kDefaultLastFrame = 100;

// Builds the default scene's nodes into scene, binds the arm and picks the chain at frame 0.
DefaultScene BuildDefaultScene(Scene& scene);
