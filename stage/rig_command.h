// stage rig: binds a mesh of a saved scene to a new SarkelObj space warp, picks its bones and
// saves the rigged scene. The steps are shared with the default scene, which is rigged the same
// way.
#pragma once

#include <string>
#include <vector>

#include "engine/bone_curve.h"
#include "host/scene.h"

class ISkin;
class Modifier;
namespace CLI {
class App;
}

// The space warp's class, as scene files and module descriptors name it.
inline constexpr Class_ID kSarkelObjClassID(0x671B5FD2, 0x9303C5B5);

// A curve to put on every valid bone: the type, the points, or both; what is not given stays
// as the bone has it.
struct CurveChoice {
  bool setType = false;
  CurveType type = Linear;
  bool setPoints = false;
  float points[8] = {};  // x0, y0, x1, y1, x2, y2, x3, y3

  bool Any() const { return setType || setPoints; }
};

// typeText "linear" or "smooth" (empty: keep the type); pointsText eight comma-separated
// finite numbers with x0 <= x1 <= x2 <= x3, as the Bone Editor keeps them (empty: keep the
// points). False, with error naming the fault, otherwise.
bool ParseCurveChoice(const std::string& typeText, const std::string& pointsText, CurveChoice& out,
                      std::string& error);

struct Rig {
  INode* spaceWarp = nullptr;
  Modifier* modifier = nullptr;
  ISkin* skin = nullptr;
};

// Every node holding the host's bone object, in scene order.
std::vector<INode*> BoneNodes(const Scene& scene);

// Makes a SarkelObj space warp through its class descriptor, on a new node (SarkelObj01, or the
// first free number), binds mesh to it, picks bones at frame, sets curve on every valid bone
// (then invalidates the bone set once) and evaluates mesh at frame, which builds the table.
// False, with error saying why, when mesh holds no mesh or is already bound to a skin, the
// class is not loaded or the binding makes no skin.
bool RigMesh(Scene& scene, INode* mesh, const std::vector<INode*>& bones, int frame,
             const CurveChoice& curve, Rig& out, std::string& error);

// The bones a rig of mesh picks when none are named: the joints of the skin its file gave it and
// the bones under them that are no joint (the tips), in scene order; without such a skin, every
// bone node. False, with error, when the skin names a joint the scene has no node for.
bool DefaultBones(const Scene& scene, INode* mesh, std::vector<INode*>& bones, std::string& error);

struct RigOptions {
  std::string scene;
  std::string mesh;
  std::string bones;  // comma-separated names; empty: DefaultBones
  // Empty: the bind pose when the mesh came with a skin and the scene has one, else frame 0.
  std::string frame;
  std::string weights = "auto";  // auto or file
  std::string curve;
  std::string curvePoints;
  std::string out;
};

// Adds the rig command to app; the options land in options.
CLI::App* AddRigCommand(CLI::App& app, RigOptions& options);

// Answers the exit status; on a fault one line on stderr and nothing written.
int RunRig(const RigOptions& options);
