// stage eval: a scene's meshes evaluated frame by frame and written out, as OBJ files or one
// glTF file. The loop is shared with the demo.
#pragma once

#include <string>
#include <vector>

#include "host/mesh.h"
#include "host/scene.h"

namespace CLI {
class App;
}

// The nodes whose evaluated object at t is a triangle mesh or converts to one, in scene order.
std::vector<INode*> MeshNodes(const Scene& scene, TimeValue t);

// The node evaluated at t (space-warp modifiers and all) as a mesh in world space, or only its
// points when faces is false. False when the evaluation yields no mesh.
bool EvaluatedWorldMesh(INode* node, TimeValue t, Mesh& out, bool faces = true);

// The node's own object at t carried into world space by the node's transform: what the node's
// evaluation hands its first space-warp binding. False when it yields no mesh.
bool ObjectWorldMesh(INode* node, TimeValue t, Mesh& out);

struct EvalOutput {
  std::string dir;
  // NODE.FFFF.obj for every node and frame.
  bool obj = false;
  // The name of the one glTF file in dir; empty for none.
  std::string gltfName;
};

struct EvalSummary {
  int frames = 0;
  int objFiles = 0;
  std::string gltfPath;
  double seconds = 0.0;
};

// Makes dir, evaluates every node at every frame, with a progress bar on a terminal, and writes
// what output asks for. False, with error saying why, when the folder cannot be made, a file
// cannot be written or a node stops being a mesh.
bool EvaluateAndWrite(const std::vector<INode*>& nodes, const std::vector<int>& frames,
                      const EvalOutput& output, EvalSummary& summary, std::string& error);

struct EvalOptions {
  std::string scene;
  std::string frames;
  std::string out;
  std::string format = "obj";
};

// Adds the eval command to app; the options land in options.
CLI::App* AddEvalCommand(CLI::App& app, EvalOptions& options);

// Answers the exit status; on a fault before the first file one line on stderr and nothing
// written.
int RunEval(const EvalOptions& options);
