// MeshSkin: the skin a mesh came with from a model file: the scene nodes that are its joints,
// and for each vertex the joints that move it, with their weights. The stage keeps it beside
// the mesh so that a rig can pick those joints and take those weights; the skin modifier never
// reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SkinInfluence {
  uint32_t joint;  // index into MeshSkin::joints
  float weight;
};

struct MeshSkin {
  // The joints' scene node names, each once (an import makes every node's name its own).
  std::vector<std::string> joints;
  // Vertex v's influences are influences[first[v]] up to influences[first[v + 1]]; first holds
  // one entry more than the mesh has vertices.
  std::vector<uint32_t> first;
  std::vector<SkinInfluence> influences;

  int NumVertices() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
};

// "" when skin is sound for a mesh of numVerts vertices, else what is wrong with it: a joint
// name empty or given twice, influence ranges that do not run from 0 up to the influence
// count, a joint index past the joints, a weight that is negative or not finite.
std::string CheckMeshSkin(const MeshSkin& skin, int numVerts);
