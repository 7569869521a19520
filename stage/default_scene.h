// The embedded default scene: a bone chain (a root and three bones) that bends over frames 0
// to 100, and a capsule arm (a cylinder with hemispherical ends) of about 5,000 vertices along
// it, bound through a SarkelObj space warp to a skin modifier whose bones are the chain,
// picked at frame 0.
#pragma once

#include <string>
#include <vector>

#include "host/scene.h"

class ISkin;
class Modifier;

struct DefaultScene {
  // The chain in order from the root; each node holds a bone object.
  std::vector<INode*> chain;
  INode* arm = nullptr;
  INode* spaceWarp = nullptr;
  Modifier* modifier = nullptr;
  ISkin* skin = nullptr;
};

inline constexpr int kDefaultLastFrame = 100;
inline constexpr int kDefaultArmVertices = 5000;

// The chain and the arm alone, unbound; host objects only, so no module is needed.
void BuildUnriggedDefaultScene(Scene& scene, DefaultScene& out,
                               int armVertices = kDefaultArmVertices);

// The whole default scene: the unrigged one, then the arm rigged to the chain at frame 0 as
// stage rig does it, through the loaded modules' class descriptors. False, with error saying
// why, when the SarkelObj class is not loaded or the binding fails. A denser arm (armVertices)
// serves speed measurements.
bool BuildDefaultScene(Scene& scene, DefaultScene& out, std::string& error,
                       int armVertices = kDefaultArmVertices);
