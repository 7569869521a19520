#include "stage/importer.h"

#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "host/control.h"
#include "host/object.h"
#include "host/triobj.h"
#include "host/utf8.h"
#include "stage/bind_pose.h"
#include "stage/confined_io.h"
#include "stage/gltf_info.h"
#include "stage/model_check.h"

namespace {

// Triangulate splits polygons where they stand, so it neither reorders nor drops the file's
// vertices, nor touches the node hierarchy. ValidateDataStructure has assimp check its own
// output before we check it again. No step that joins, sorts or removes vertices runs: a glTF
// mesh keeps its vertices one for one, and corners of other formats are joined here.
constexpr unsigned kPostProcess = aiProcess_Triangulate | aiProcess_ValidateDataStructure;

// assimp's own rate for animations that give none.
constexpr double kDefaultTicksPerSecond = 25.0;

// LoadScene refuses files of more instances; a node, its controller and its object each count.
constexpr size_t kMaxSceneInstances = size_t{1} << 18;

// The transform's bottom row may stray this far from 0 0 0 1 through float noise.
constexpr float kAffineTolerance = 1e-5f;

// Names enter here, from whatever bytes the file held: what we keep is text.
std::string NameOf(const aiString& s) {
  size_t n = std::min<size_t>(s.length, MAXLEN - 1);
  return CleanUtf8(std::string_view(s.data, strnlen(s.data, n)));
}

// "mesh 3" or "mesh 3 "Arm"", for messages.
std::string Named(const char* what, size_t index, const std::string& name) {
  std::string s = std::string(what) + " " + std::to_string(index);
  if (!name.empty()) s += " \"" + name + "\"";
  return s;
}

std::string NodeLabel(const std::string& name) {
  return name.empty() ? std::string("an unnamed node") : "node \"" + name + "\"";
}

bool Finite(const aiVector3D& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(const aiQuaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

struct FileNode {
  const aiNode* ai = nullptr;
  int parent = -1;  // index in the list; -1 for none
  std::string fileName;
  int gltf = -1;  // the glTF node it is, when known
};

// A mesh's skin as checked: the node each bone is, in bone order.
struct CheckedSkin {
  std::vector<int> boneNode;
  // Where the skin puts the mesh: its root joint's bind transform times that joint's offset.
  aiMatrix4x4 place;
};

bool FiniteMatrix(const aiMatrix4x4& m) {
  for (float v : {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1,
                  m.d2, m.d3, m.d4}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool Affine(const aiMatrix4x4& m) {
  return std::abs(m.d1) <= kAffineTolerance && std::abs(m.d2) <= kAffineTolerance &&
         std::abs(m.d3) <= kAffineTolerance && std::abs(m.d4 - 1.0f) <= kAffineTolerance;
}

// An offset that maps a mesh into a joint's space must undo to place the joint.
bool Invertible(const aiMatrix4x4& m) {
  const float det = m.Determinant();
  if (!std::isfinite(det) || !(std::abs(det) >= std::numeric_limits<float>::min())) return false;
  return FiniteMatrix(aiMatrix4x4(m).Inverse());
}

// The animation as checked: its rate, and for each channel the node it keys.
struct CheckedAnimation {
  const aiAnimation* anim = nullptr;
  double ticksPerSecond = kDefaultTicksPerSecond;
  std::vector<int> channelNode;
};

bool KeyTicks(double time, double ticksPerSecond, TimeValue& ticks) {
  if (!std::isfinite(time)) return false;
  double t = std::round(time / ticksPerSecond * TIME_TICKSPERSEC);
  // The infinities of host time are kept for open intervals, so keys stay strictly inside.
  if (!(t > static_cast<double>(TIME_NegInfinity) && t < static_cast<double>(TIME_PosInfinity))) {
    return false;
  }
  ticks = static_cast<TimeValue>(t);
  return true;
}

class Converter {
 public:
  Converter(const std::string& path, const aiScene& scene, const ImportSettings& settings,
            const GltfInfo* gltf, bool joinCorners)
      : path(path), ai(scene), settings(settings), gltf(gltf), joinCorners(joinCorners) {}

  std::unique_ptr<Scene> Run(ImportReport& report, std::string& error);

 private:
  // The settings' turn and scale, applied over the file's world: as a matrix, and to the
  // values of a top node's keys (scale, then turn).
  aiMatrix4x4 Conversion() const {
    aiMatrix4x4 c;
    if (settings.yUp) c = aiMatrix4x4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    const float k = settings.scale;
    return c * aiMatrix4x4(k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1);
  }
  aiVector3D ConvertPoint(const aiVector3D& p) const {
    const aiVector3D q = p * settings.scale;
    return settings.yUp ? aiVector3D(q.x, -q.z, q.y) : q;
  }
  aiQuaternion ConvertRotation(const aiQuaternion& q) const {
    // A quarter turn about +X, before which the key's own rotation acts.
    const float h = std::sqrt(0.5f);
    return settings.yUp ? aiQuaternion(h, h, 0.0f, 0.0f) * q : q;
  }
  bool Fail(const std::string& what) {
    message = path + ": " + what;
    return false;
  }
  bool CollectNodes();
  void MatchGltf();
  bool MatchGltfNode(int node, int gltfIndex, std::vector<int>& match) const;
  bool CheckMeshes();
  bool CheckNodes();
  bool CheckSkins();
  bool CheckSkin(unsigned mesh, CheckedSkin& out);
  bool ChooseAnimation();
  bool CheckAnimation();
  void ListClips(ImportReport& report) const;
  int FindNode(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? -1 : it->second;
  }
  int ChannelNode(const std::string& name, std::unordered_map<std::string, int>& taken) const;
  bool IsContainer(int i) const;
  void FindTips();
  void FindBindPose();
  void NameNodes();
  TriObject* MakeMesh(int node, int& dropped) const;
  bool SetKeys(ImportReport& report);
  bool SetInterpolation(int node, PRSControl& prs);

  const std::string& path;
  const aiScene& ai;
  const ImportSettings& settings;
  const GltfInfo* gltf;
  const bool joinCorners;
  std::string message;

  std::vector<FileNode> nodes;
  // The first node in file order of each name, as assimp itself looks names up.
  std::unordered_map<std::string, int> byName;
  std::unordered_map<const aiNode*, int> nodeIndex;
  // The node of each glTF node index, -1 where none matched.
  std::vector<int> gltfNode;
  // The first node that holds each mesh, -1 for none.
  std::vector<int> meshOwner;
  std::vector<CheckedSkin> skins;  // per mesh; empty boneNode for a mesh without bones
  std::vector<bool> joint, tip;
  std::unordered_set<std::string> cameras, lights;
  std::vector<bool> animatedInFile;
  int animationIndex = -1;
  CheckedAnimation animation;
  bool hasAnimation = false;
  // The file's world transform of each node, and its bind transform where a skin gives one.
  std::vector<aiMatrix4x4> world;
  std::vector<bool> hasBind;
  std::vector<aiMatrix4x4> bind;
  // Whether each file node is made, and the name it gets.
  std::vector<bool> made;
  // Whether each node's mesh is placed by its skin, and where.
  std::vector<bool> placed;
  std::vector<aiMatrix4x4> place;
  // Made nodes that hang under the scene's root: they carry the settings' turn and scale.
  std::vector<bool> top;
  std::vector<std::string> names;
  std::vector<INode*> madeNodes;
};

bool Converter::CollectNodes() {
  if (ai.mRootNode == nullptr) return Fail("holds no node hierarchy");
  // Depth first without recursion: a file may nest nodes deeper than the stack goes.
  std::vector<std::pair<const aiNode*, int>> stack{{ai.mRootNode, -1}};
  std::unordered_set<const aiNode*> seen;
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    stack.pop_back();
    std::string name = NameOf(node->mName);
    if (!seen.insert(node).second) {
      return Fail("the node hierarchy reaches " + NodeLabel(name) + " twice");
    }
    if (nodes.size() >= kMaxSceneInstances) {
      return Fail("more than " + std::to_string(kMaxSceneInstances) +
                  " nodes, more than a scene file holds");
    }
    int index = static_cast<int>(nodes.size());
    nodes.push_back(FileNode{node, parent, name});
    nodeIndex.emplace(node, index);
    byName.emplace(name, index);
    if (node->mNumChildren > 0 && node->mChildren == nullptr) {
      return Fail(NodeLabel(name) + " has " + std::to_string(node->mNumChildren) +
                  " children but no list of them");
    }
    for (unsigned k = node->mNumChildren; k-- > 0;) {
      if (node->mChildren[k] == nullptr) {
        return Fail(NodeLabel(name) + ": child " + std::to_string(k) + " is missing");
      }
      stack.emplace_back(node->mChildren[k], index);
    }
  }
  return true;
}

bool Converter::CheckMeshes() {
  if (ai.mNumMeshes > 0 && ai.mMeshes == nullptr) {
    return Fail("has " + std::to_string(ai.mNumMeshes) + " meshes but no list of them");
  }
  for (unsigned i = 0; i < ai.mNumMeshes; ++i) {
    const aiMesh* m = ai.mMeshes[i];
    if (m == nullptr) return Fail("mesh " + std::to_string(i) + " is missing");
    std::string label = Named("mesh", i, NameOf(m->mName));
    if (m->mNumVertices > static_cast<unsigned>(INT_MAX) ||
        m->mNumFaces > static_cast<unsigned>(INT_MAX)) {
      return Fail(label + " has more vertices or faces than a mesh holds");
    }
    if (m->mNumVertices > 0 && m->mVertices == nullptr) {
      return Fail(label + " has " + std::to_string(m->mNumVertices) + " vertices but no positions");
    }
    for (unsigned v = 0; v < m->mNumVertices; ++v) {
      if (!Finite(m->mVertices[v])) {
        return Fail(label + ": vertex " + std::to_string(v) + " is not a finite point");
      }
    }
    if (m->mNumFaces > 0 && m->mFaces == nullptr) {
      return Fail(label + " has " + std::to_string(m->mNumFaces) + " faces but no list of them");
    }
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices > 0 && face.mIndices == nullptr) {
        return Fail(label + ": face " + std::to_string(f) + " has " +
                    std::to_string(face.mNumIndices) + " corners but no list of them");
      }
      for (unsigned c = 0; c < face.mNumIndices; ++c) {
        if (face.mIndices[c] >= m->mNumVertices) {
          return Fail(label + ": face " + std::to_string(f) + " names vertex " +
                      std::to_string(face.mIndices[c]) + " of its " +
                      std::to_string(m->mNumVertices));
        }
      }
    }
    if (m->mNumBones > 0 && m->mBones == nullptr) {
      return Fail(label + " has " + std::to_string(m->mNumBones) + " bones but no list of them");
    }
    for (unsigned b = 0; b < m->mNumBones; ++b) {
      if (m->mBones[b] == nullptr) {
        return Fail(label + ": bone " + std::to_string(b) + " is missing");
      }
    }
  }
  return true;
}

void Converter::MatchGltf() {
  if (gltf == nullptr) return;
  // assimp makes the scene's one top node its root, or wraps several in a root of its own.
  std::vector<int> match(nodes.size(), -1);
  bool ok;
  if (gltf->sceneNodes.size() == 1) {
    ok = MatchGltfNode(0, gltf->sceneNodes[0], match);
  } else {
    const aiNode& root = *nodes[0].ai;
    ok = root.mNumChildren == gltf->sceneNodes.size();
    for (unsigned k = 0; ok && k < root.mNumChildren; ++k) {
      ok = MatchGltfNode(nodeIndex.at(root.mChildren[k]), gltf->sceneNodes[k], match);
    }
  }
  // A file whose tree assimp did not take as it stands is bound by name, as other formats are.
  if (!ok) return;
  gltfNode.assign(gltf->nodes.size(), -1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].gltf = match[i];
    if (match[i] >= 0) gltfNode[static_cast<size_t>(match[i])] = static_cast<int>(i);
  }
}

bool Converter::MatchGltfNode(int node, int gltfIndex, std::vector<int>& match) const {
  // Without recursion, as CollectNodes: pairs of (our node, glTF node).
  std::vector<std::pair<int, int>> stack{{node, gltfIndex}};
  while (!stack.empty()) {
    auto [n, g] = stack.back();
    stack.pop_back();
    const aiNode& a = *nodes[static_cast<size_t>(n)].ai;
    const GltfInfo::Node& gn = gltf->nodes[static_cast<size_t>(g)];
    const std::string name = gn.name.empty() ? "nodes[" + std::to_string(g) + "]" : gn.name;
    if (match[static_cast<size_t>(n)] >= 0 || a.mNumChildren != gn.children.size() ||
        nodes[static_cast<size_t>(n)].fileName != name) {
      return false;
    }
    match[static_cast<size_t>(n)] = g;
    for (unsigned k = 0; k < a.mNumChildren; ++k) {
      stack.emplace_back(nodeIndex.at(a.mChildren[k]), gn.children[k]);
    }
  }
  return true;
}

bool Converter::CheckSkin(unsigned i, CheckedSkin& out) {
  const aiMesh& m = *ai.mMeshes[i];
  const std::string label = Named("mesh", i, NameOf(m.mName));
  // In glTF assimp makes one bone per joint of the node's skin, in the skin's order: the bone
  // is the joint node the skin names, whatever other node shares its name.
  const std::vector<int>* skinJoints = nullptr;
  const int owner = meshOwner[i];
  if (!gltfNode.empty() && owner >= 0 && nodes[static_cast<size_t>(owner)].gltf >= 0) {
    const int skin = gltf->nodes[static_cast<size_t>(nodes[static_cast<size_t>(owner)].gltf)].skin;
    if (skin >= 0 && gltf->skinJoints[static_cast<size_t>(skin)].size() == m.mNumBones) {
      skinJoints = &gltf->skinJoints[static_cast<size_t>(skin)];
    }
  }
  std::unordered_set<int> seen;
  std::vector<float> sum(m.mNumVertices, 0.0f);
  for (unsigned b = 0; b < m.mNumBones; ++b) {
    const aiBone& bone = *m.mBones[b];
    const std::string name = NameOf(bone.mName);
    int node = -1;
    if (skinJoints != nullptr) node = gltfNode[static_cast<size_t>((*skinJoints)[b])];
    if (node < 0 || nodes[static_cast<size_t>(node)].fileName != name) node = FindNode(name);
    if (node < 0) {
      return Fail(label + ": its skin names joint \"" + name + "\", which no node is called");
    }
    if (!seen.insert(node).second) {
      return Fail(label + ": its skin names joint \"" + name + "\" twice");
    }
    const std::string where = label + ", joint \"" + name + "\"";
    if (!FiniteMatrix(bone.mOffsetMatrix) || !Affine(bone.mOffsetMatrix)) {
      return Fail(where + ": its inverse bind matrix is not a finite placement");
    }
    if (!Invertible(bone.mOffsetMatrix)) {
      return Fail(where + ": its inverse bind matrix cannot be inverted");
    }
    if (bone.mNumWeights > 0 && bone.mWeights == nullptr) {
      return Fail(where + " has " + std::to_string(bone.mNumWeights) +
                  " weights but no list of them");
    }
    for (unsigned w = 0; w < bone.mNumWeights; ++w) {
      const aiVertexWeight& vw = bone.mWeights[w];
      if (vw.mVertexId >= m.mNumVertices) {
        return Fail(where + ": weight " + std::to_string(w) + " names vertex " +
                    std::to_string(vw.mVertexId) + " of the mesh's " +
                    std::to_string(m.mNumVertices));
      }
      if (!std::isfinite(vw.mWeight) || vw.mWeight < 0.0f) {
        return Fail(where + ": vertex " + std::to_string(vw.mVertexId) +
                    " has a weight that is negative or not finite");
      }
      sum[vw.mVertexId] += vw.mWeight;
    }
    out.boneNode.push_back(node);
  }
  // glTF asks every vertex of a skinned mesh for weights summing to one; FBX and Collada may
  // leave vertices to the mesh alone.
  if (gltf != nullptr) {
    for (unsigned v = 0; v < m.mNumVertices; ++v) {
      if (!(sum[v] > 0.0f)) {
        return Fail(label + ": vertex " + std::to_string(v) +
                    " has no weight on any joint (its weights are all zero)");
      }
    }
  }
  return true;
}

bool Converter::CheckSkins() {
  skins.assign(ai.mNumMeshes, CheckedSkin());
  joint.assign(nodes.size(), false);
  for (unsigned i = 0; i < ai.mNumMeshes; ++i) {
    if (ai.mMeshes[i]->mNumBones == 0) continue;
    if (!CheckSkin(i, skins[i])) return false;
    for (int n : skins[i].boneNode) joint[static_cast<size_t>(n)] = true;
  }
  return true;
}

bool Converter::CheckNodes() {
  meshOwner.assign(ai.mNumMeshes, -1);
  world.assign(nodes.size(), aiMatrix4x4());
  for (const FileNode& fn : nodes) {
    const aiNode& n = *fn.ai;
    std::string label = NodeLabel(fn.fileName);
    const aiMatrix4x4& m = n.mTransformation;
    if (!FiniteMatrix(m)) return Fail(label + ": its transform is not finite");
    if (!Affine(m)) return Fail(label + ": its transform is a projection, not a placement");
    // Parents come first in the list.
    const size_t i = static_cast<size_t>(&fn - nodes.data());
    world[i] = fn.parent >= 0 ? world[static_cast<size_t>(fn.parent)] * m : Conversion() * m;
    if (n.mNumMeshes > 0 && n.mMeshes == nullptr) {
      return Fail(label + " has " + std::to_string(n.mNumMeshes) + " meshes but no list of them");
    }
    // Face material ids are 16 bits and number the node's meshes.
    if (n.mNumMeshes > 65536) {
      return Fail(label + " has " + std::to_string(n.mNumMeshes) + " meshes, more than 65536");
    }
    uint64_t verts = 0, faces = 0;
    for (unsigned k = 0; k < n.mNumMeshes; ++k) {
      if (n.mMeshes[k] >= ai.mNumMeshes) {
        return Fail(label + " names mesh " + std::to_string(n.mMeshes[k]) + " of the file's " +
                    std::to_string(ai.mNumMeshes));
      }
      int& owner = meshOwner[n.mMeshes[k]];
      if (owner < 0) owner = static_cast<int>(&fn - nodes.data());
      const aiMesh& mesh = *ai.mMeshes[n.mMeshes[k]];
      verts += mesh.mNumVertices;
      faces += mesh.mNumFaces;
    }
    if (verts > static_cast<uint64_t>(INT_MAX) || faces > static_cast<uint64_t>(INT_MAX)) {
      return Fail(label + ": its meshes together have more vertices or faces than a mesh holds");
    }
  }
  if (ai.mNumCameras > 0 && ai.mCameras == nullptr) {
    return Fail("has " + std::to_string(ai.mNumCameras) + " cameras but no list of them");
  }
  for (unsigned i = 0; i < ai.mNumCameras; ++i) {
    if (ai.mCameras[i] == nullptr) return Fail("camera " + std::to_string(i) + " is missing");
    cameras.insert(NameOf(ai.mCameras[i]->mName));
  }
  if (ai.mNumLights > 0 && ai.mLights == nullptr) {
    return Fail("has " + std::to_string(ai.mNumLights) + " lights but no list of them");
  }
  for (unsigned i = 0; i < ai.mNumLights; ++i) {
    if (ai.mLights[i] == nullptr) return Fail("light " + std::to_string(i) + " is missing");
    lights.insert(NameOf(ai.mLights[i]->mName));
  }
  return true;
}

template <class K>
bool CheckKeys(const K* keys, unsigned count, double tps, std::string& why) {
  for (unsigned k = 0; k < count; ++k) {
    TimeValue t;
    if (!KeyTicks(keys[k].mTime, tps, t)) {
      why = "key " + std::to_string(k) + " has a time that is not finite or beyond what a scene " +
            "holds";
      return false;
    }
    if (!Finite(keys[k].mValue)) {
      why = "key " + std::to_string(k) + " has a value that is not finite";
      return false;
    }
  }
  return true;
}

bool Converter::ChooseAnimation() {
  const unsigned count = ai.mNumAnimations;
  if (count > 0 && ai.mAnimations == nullptr) return Fail("animation 0 is missing");
  for (unsigned a = 0; a < count; ++a) {
    if (ai.mAnimations[a] == nullptr) return Fail("animation " + std::to_string(a) + " is missing");
  }
  if (!settings.animationName.empty()) {
    for (unsigned a = 0; a < count && animationIndex < 0; ++a) {
      if (NameOf(ai.mAnimations[a]->mName) == settings.animationName) {
        animationIndex = static_cast<int>(a);
      }
    }
    if (animationIndex < 0) {
      return Fail("has no animation called \"" + settings.animationName + "\" (it has " +
                  std::to_string(count) + ")");
    }
    return true;
  }
  if (settings.animation < 0 ||
      (settings.animation > 0 && static_cast<unsigned>(settings.animation) >= count)) {
    return Fail("animation " + std::to_string(settings.animation) + " is past the file's " +
                std::to_string(count) + " animations");
  }
  animationIndex = count > 0 ? settings.animation : -1;
  return true;
}

// The node a channel of the taken animation keys. In glTF the channel's target is a node
// index; assimp passes on only its name, so among the nodes of that name the animation targets,
// the k-th channel of a name takes the k-th of them.
int Converter::ChannelNode(const std::string& name,
                           std::unordered_map<std::string, int>& taken) const {
  if (!gltfNode.empty() && gltf->animations.size() == ai.mNumAnimations) {
    std::vector<int> targets;
    for (const GltfInfo::Channel& c :
         gltf->animations[static_cast<size_t>(animationIndex)].channels) {
      const int n = gltfNode[static_cast<size_t>(c.node)];
      if (n >= 0 && nodes[static_cast<size_t>(n)].fileName == name &&
          std::find(targets.begin(), targets.end(), n) == targets.end()) {
        targets.push_back(n);
      }
    }
    const int k = taken[name]++;
    if (k < static_cast<int>(targets.size())) return targets[static_cast<size_t>(k)];
  }
  return FindNode(name);
}

bool Converter::CheckAnimation() {
  animatedInFile.assign(nodes.size(), false);
  if (animationIndex < 0) return true;
  const aiAnimation& a = *ai.mAnimations[animationIndex];
  std::string label = Named("animation", static_cast<size_t>(animationIndex), NameOf(a.mName));
  double tps = a.mTicksPerSecond;
  if (!std::isfinite(tps) || tps < 0.0) {
    return Fail(label + ": its ticks per second are not a positive number");
  }
  animation.anim = &a;
  animation.ticksPerSecond = tps == 0.0 ? kDefaultTicksPerSecond : tps;
  if (a.mNumChannels > 0 && a.mChannels == nullptr) {
    return Fail(label + " has " + std::to_string(a.mNumChannels) + " channels but no list of them");
  }
  std::unordered_map<std::string, int> taken;
  for (unsigned c = 0; c < a.mNumChannels; ++c) {
    const aiNodeAnim* ch = a.mChannels[c];
    if (ch == nullptr) return Fail(label + ": channel " + std::to_string(c) + " is missing");
    std::string target = NameOf(ch->mNodeName);
    std::string where = label + ", " + Named("channel", c, target);
    int node = ChannelNode(target, taken);
    if (node < 0) return Fail(where + ": no node is called so");
    if (animatedInFile[node]) return Fail(where + ": another channel keys that node already");
    animatedInFile[node] = true;
    animation.channelNode.push_back(node);
    struct Track {
      const char* what;
      unsigned count;
      const void* keys;
    };
    for (Track t : {Track{"position", ch->mNumPositionKeys, ch->mPositionKeys},
                    Track{"rotation", ch->mNumRotationKeys, ch->mRotationKeys},
                    Track{"scale", ch->mNumScalingKeys, ch->mScalingKeys}}) {
      if (t.count > 0 && t.keys == nullptr) {
        return Fail(where + " has " + std::to_string(t.count) + " " + t.what +
                    " keys but no list of them");
      }
    }
    std::string why;
    if (!CheckKeys(ch->mPositionKeys, ch->mNumPositionKeys, animation.ticksPerSecond, why)) {
      return Fail(where + ": position " + why);
    }
    if (!CheckKeys(ch->mRotationKeys, ch->mNumRotationKeys, animation.ticksPerSecond, why)) {
      return Fail(where + ": rotation " + why);
    }
    if (!CheckKeys(ch->mScalingKeys, ch->mNumScalingKeys, animation.ticksPerSecond, why)) {
      return Fail(where + ": scale " + why);
    }
  }
  hasAnimation = true;
  return true;
}

// Every clip with the frames its keys span; a key the taken clip would refuse is left out of
// the others' ranges rather than refused, as they are not imported.
void Converter::ListClips(ImportReport& report) const {
  for (unsigned i = 0; i < ai.mNumAnimations; ++i) {
    const aiAnimation& a = *ai.mAnimations[i];
    ImportedClip clip;
    clip.name = NameOf(a.mName);
    const double tps = a.mTicksPerSecond == 0.0 ? kDefaultTicksPerSecond : a.mTicksPerSecond;
    auto note = [&](double time) {
      TimeValue t;
      if (!(tps > 0.0) || !KeyTicks(time, tps, t)) return;
      clip.firstKey = clip.hasKeys ? std::min(clip.firstKey, t) : t;
      clip.lastKey = clip.hasKeys ? std::max(clip.lastKey, t) : t;
      clip.hasKeys = true;
    };
    for (unsigned c = 0; a.mChannels != nullptr && c < a.mNumChannels; ++c) {
      const aiNodeAnim* ch = a.mChannels[c];
      if (ch == nullptr) continue;
      for (unsigned k = 0; ch->mPositionKeys && k < ch->mNumPositionKeys; ++k) {
        note(ch->mPositionKeys[k].mTime);
      }
      for (unsigned k = 0; ch->mRotationKeys && k < ch->mNumRotationKeys; ++k) {
        note(ch->mRotationKeys[k].mTime);
      }
      for (unsigned k = 0; ch->mScalingKeys && k < ch->mNumScalingKeys; ++k) {
        note(ch->mScalingKeys[k].mTime);
      }
    }
    report.clips.push_back(clip);
  }
}

void Converter::FindTips() {
  tip.assign(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const FileNode& fn = nodes[i];
    if (fn.parent < 0 || !joint[static_cast<size_t>(fn.parent)] || joint[i]) continue;
    if (fn.ai->mNumMeshes > 0 || cameras.count(fn.fileName) || lights.count(fn.fileName)) continue;
    tip[i] = true;
  }
}

// The bind transform of each joint: its skin places the mesh by its root joint (the one with no
// joint of that skin above it), at the bind transform an earlier skin gave that joint or else
// where the file's nodes put it; every other joint of the skin stands where its offset says
// relative to the mesh so placed. A joint of several skins keeps the first one's.
void Converter::FindBindPose() {
  hasBind.assign(nodes.size(), false);
  bind.assign(nodes.size(), aiMatrix4x4());
  for (unsigned i = 0; i < ai.mNumMeshes; ++i) {
    CheckedSkin& skin = skins[i];
    if (skin.boneNode.empty()) continue;
    const aiMesh& m = *ai.mMeshes[i];
    // Nodes are listed parents first, so the joint listed first has no joint of the skin above.
    size_t root = 0;
    for (size_t b = 1; b < skin.boneNode.size(); ++b) {
      if (skin.boneNode[b] < skin.boneNode[root]) root = b;
    }
    const size_t r = static_cast<size_t>(skin.boneNode[root]);
    skin.place = (hasBind[r] ? bind[r] : world[r]) * m.mBones[root]->mOffsetMatrix;
    for (size_t b = 0; b < skin.boneNode.size(); ++b) {
      const size_t n = static_cast<size_t>(skin.boneNode[b]);
      if (hasBind[n]) continue;
      bind[n] = skin.place * aiMatrix4x4(m.mBones[b]->mOffsetMatrix).Inverse();
      hasBind[n] = true;
    }
  }
}

// A root that places nothing and stands for nothing is the file's wrapper, not one of its nodes;
// assimp's own test for the identity allows 0.01 off, which would lose small offsets.
bool Converter::IsContainer(int i) const {
  const FileNode& fn = nodes[static_cast<size_t>(i)];
  return fn.ai->mNumMeshes == 0 && fn.ai->mTransformation == aiMatrix4x4() &&
         !joint[static_cast<size_t>(i)] && !animatedInFile[static_cast<size_t>(i)] &&
         !cameras.count(fn.fileName) && !lights.count(fn.fileName);
}

void Converter::NameNodes() {
  std::unordered_set<std::string> given, used;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (made[i] && !nodes[i].fileName.empty()) given.insert(nodes[i].fileName);
  }
  names.assign(nodes.size(), std::string());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!made[i]) continue;
    const std::string& own = nodes[i].fileName;
    std::string base = own.empty() ? std::string("Node") : own;
    // A node keeps its own name the first time it comes; an unnamed one takes the plain base
    // only when the file does not give that name to another node.
    std::string name = base;
    bool free = !used.count(base) && (!own.empty() || !given.count(base));
    for (int k = 2; !free; ++k) {
      name = base + "_" + std::to_string(k);
      free = !used.count(name) && !given.count(name);
    }
    used.insert(name);
    names[i] = name;
  }
}

TriObject* Converter::MakeMesh(int index, int& dropped) const {
  const aiNode& node = *nodes[static_cast<size_t>(index)].ai;
  // The node's joints: the bones of all its meshes, each once, in the order they first come.
  std::vector<int> jointNodes;
  std::unordered_map<int, uint32_t> slot;
  size_t verts = 0, tris = 0;
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
    verts += m.mNumVertices;
    for (unsigned f = 0; f < m.mNumFaces; ++f) tris += m.mFaces[f].mNumIndices == 3 ? 1 : 0;
    for (int n : skins[node.mMeshes[k]].boneNode) {
      if (slot.emplace(n, static_cast<uint32_t>(jointNodes.size())).second) jointNodes.push_back(n);
    }
  }

  // Each incoming vertex's influences, vertex after vertex, in joint order: counted, then filled.
  std::vector<uint32_t> first(jointNodes.empty() ? 0 : verts + 1, 0);
  std::vector<SkinInfluence> influences;
  if (!jointNodes.empty()) {
    size_t v0 = 0;
    for (unsigned k = 0; k < node.mNumMeshes; ++k) {
      const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
      for (unsigned b = 0; b < m.mNumBones; ++b) {
        const aiBone& bone = *m.mBones[b];
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
          // assimp gives a joint no vertex holds one weight of 0, which holds nothing.
          if (bone.mWeights[w].mWeight > 0.0f) ++first[v0 + bone.mWeights[w].mVertexId + 1];
        }
      }
      v0 += m.mNumVertices;
    }
    for (size_t v = 0; v < verts; ++v) first[v + 1] += first[v];
    influences.resize(first[verts]);
    std::vector<uint32_t> cursor(first.begin(), first.end() - 1);
    v0 = 0;
    for (unsigned k = 0; k < node.mNumMeshes; ++k) {
      const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
      const CheckedSkin& skin = skins[node.mMeshes[k]];
      for (unsigned b = 0; b < m.mNumBones; ++b) {
        const aiBone& bone = *m.mBones[b];
        const uint32_t j = slot.at(skin.boneNode[b]);
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
          const aiVertexWeight& vw = bone.mWeights[w];
          if (vw.mWeight > 0.0f) influences[cursor[v0 + vw.mVertexId]++] = {j, vw.mWeight};
        }
      }
      v0 += m.mNumVertices;
    }
    for (size_t v = 0; v < verts; ++v) {
      std::sort(influences.begin() + first[v], influences.begin() + first[v + 1],
                [](const SkinInfluence& a, const SkinInfluence& b) { return a.joint < b.joint; });
    }
  }

  // Where each incoming vertex goes: itself, or for formats that come corner by corner the
  // first corner at the same point with the same influences, compared bit for bit.
  std::vector<int> to(verts);
  int kept = 0;
  {
    std::unordered_map<std::string, int> seen;
    if (joinCorners) seen.reserve(verts);
    size_t v = 0;
    for (unsigned k = 0; k < node.mNumMeshes; ++k) {
      const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
      for (unsigned i = 0; i < m.mNumVertices; ++i, ++v) {
        if (!joinCorners) {
          to[v] = kept++;
          continue;
        }
        std::string key(reinterpret_cast<const char*>(&m.mVertices[i]), sizeof(aiVector3D));
        if (!first.empty()) {
          key.append(reinterpret_cast<const char*>(influences.data() + first[v]),
                     (first[v + 1] - first[v]) * sizeof(SkinInfluence));
        }
        auto [it, fresh] = seen.emplace(std::move(key), kept);
        if (fresh) ++kept;
        to[v] = it->second;
      }
    }
  }

  TriObject* tri = CreateNewTriObject();
  Mesh& mesh = tri->mesh;
  mesh.setNumVerts(kept);
  mesh.setNumFaces(static_cast<int>(tris));
  auto skin = std::make_shared<MeshSkin>();
  if (!jointNodes.empty()) {
    for (int n : jointNodes) skin->joints.push_back(names[static_cast<size_t>(n)]);
    skin->first.reserve(static_cast<size_t>(kept) + 1);
    skin->influences.reserve(influences.size());
    skin->first.push_back(0);
  }
  size_t v = 0, v0 = 0;
  int next = 0, face = 0;
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
    for (unsigned i = 0; i < m.mNumVertices; ++i, ++v) {
      if (to[v] != next) continue;  // a corner joined to one before it
      ++next;
      const aiVector3D& p = m.mVertices[i];
      mesh.setVert(to[v], p.x, p.y, p.z);
      if (!jointNodes.empty()) {
        skin->influences.insert(skin->influences.end(), influences.begin() + first[v],
                                influences.begin() + first[v + 1]);
        skin->first.push_back(static_cast<uint32_t>(skin->influences.size()));
      }
    }
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
      const aiFace& src = m.mFaces[f];
      // Triangulation leaves points and lines as they are; a mesh has no place for them.
      if (src.mNumIndices != 3) {
        ++dropped;
        continue;
      }
      Face& dst = mesh.faces[static_cast<size_t>(face++)];
      dst.setVerts(to[v0 + src.mIndices[0]], to[v0 + src.mIndices[1]], to[v0 + src.mIndices[2]]);
      dst.setSmGroup(1);
      dst.setEdgeVisFlags(1, 1, 1);
      dst.setMatID(static_cast<MtlID>(k));
    }
    v0 += m.mNumVertices;
  }
  if (!jointNodes.empty()) tri->skin = std::move(skin);
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  return tri;
}

// glTF says how each path of a node moves between keys; assimp keeps only the keys' values.
// STEP holds each key; CUBICSPLINE takes its tangents from the sampler's output, which holds
// an incoming tangent, the value and an outgoing tangent for each key.
bool Converter::SetInterpolation(int node, PRSControl& prs) {
  const int g = nodes[static_cast<size_t>(node)].gltf;
  if (gltfNode.empty() || g < 0 || gltf->animations.size() != ai.mNumAnimations) return true;
  const GltfInfo::Animation& a = gltf->animations[static_cast<size_t>(animationIndex)];
  for (const GltfInfo::Channel& c : a.channels) {
    if (c.node != g || c.interpolation == "LINEAR") continue;
    const std::string where = Named("animation", static_cast<size_t>(animationIndex), a.name) +
                              ", the " + c.path + " of " +
                              NodeLabel(nodes[static_cast<size_t>(node)].fileName);
    const bool step = c.interpolation == "STEP";
    if (!step && c.interpolation != "CUBICSPLINE") {
      return Fail(where + ": interpolation \"" + c.interpolation + "\" is none glTF knows");
    }
    auto cubic = [&](auto& track, int width, auto make) {
      std::vector<float> f;
      std::string why;
      if (!ReadAccessorFloats(path, *gltf, c.output, f, why)) return Fail(where + ": " + why);
      const size_t keys = track.Keys().size();
      if (f.size() != 3 * keys * static_cast<size_t>(width)) {
        return Fail(where + ": its cubic spline output holds " + std::to_string(f.size()) +
                    " numbers for " + std::to_string(keys) + " keys of " + std::to_string(width));
      }
      for (float v : f) {
        if (!std::isfinite(v)) return Fail(where + ": a tangent is not finite");
      }
      using T = typename std::decay_t<decltype(track.Keys())>::value_type;
      std::vector<decltype(T::value)> in, out;
      for (size_t k = 0; k < keys; ++k) {
        in.push_back(make(&f[(3 * k) * static_cast<size_t>(width)]));
        out.push_back(make(&f[(3 * k + 2) * static_cast<size_t>(width)]));
      }
      track.SetHermite(std::move(in), std::move(out));
      return true;
    };
    // A top node's tangents turn and scale with its keys; all three maps are linear.
    const bool convert = top[static_cast<size_t>(node)];
    auto point = [&](const float* v) {
      const aiVector3D p =
          convert ? ConvertPoint(aiVector3D(v[0], v[1], v[2])) : aiVector3D(v[0], v[1], v[2]);
      return Point3(p.x, p.y, p.z);
    };
    auto scaled = [&](const float* v) {
      const float k = convert ? settings.scale : 1.0f;
      return Point3(v[0] * k, v[1] * k, v[2] * k);
    };
    auto quat = [&](const float* v) {
      const aiQuaternion q(v[3], v[0], v[1], v[2]);
      const aiQuaternion r = convert ? ConvertRotation(q) : q;
      return Quat(r.x, r.y, r.z, r.w);
    };
    bool ok = true;
    if (c.path == "translation") {
      if (step)
        prs.position.SetInterpolation(KeyInterp::kStep);
      else
        ok = cubic(prs.position, 3, point);
    } else if (c.path == "rotation") {
      if (step)
        prs.rotation.SetInterpolation(KeyInterp::kStep);
      else
        ok = cubic(prs.rotation, 4, quat);
    } else if (c.path == "scale") {
      if (step)
        prs.scale.SetInterpolation(KeyInterp::kStep);
      else
        ok = cubic(prs.scale, 3, scaled);
    }
    if (!ok) return false;
  }
  return true;
}

bool Converter::SetKeys(ImportReport& report) {
  const aiAnimation& a = *animation.anim;
  const double tps = animation.ticksPerSecond;
  auto note = [&](TimeValue t) {
    if (!report.hasKeys) {
      report.firstKey = report.lastKey = t;
      report.hasKeys = true;
    }
    report.firstKey = std::min(report.firstKey, t);
    report.lastKey = std::max(report.lastKey, t);
  };
  for (unsigned c = 0; c < a.mNumChannels; ++c) {
    const aiNodeAnim& ch = *a.mChannels[c];
    // A skinned mesh stays where its skin puts it, whatever moves its node.
    if (placed[static_cast<size_t>(animation.channelNode[c])]) continue;
    INode* node = madeNodes[static_cast<size_t>(animation.channelNode[c])];
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    TimeValue t = 0;
    // A channel's keys replace the node's placement on each track it keys; a track it leaves
    // alone keeps the node's own value.
    if (ch.mNumPositionKeys > 0) prs->position.Clear();
    const bool convert = top[static_cast<size_t>(animation.channelNode[c])];
    for (unsigned k = 0; k < ch.mNumPositionKeys; ++k) {
      const aiVectorKey& key = ch.mPositionKeys[k];
      KeyTicks(key.mTime, tps, t);
      const aiVector3D p = convert ? ConvertPoint(key.mValue) : key.mValue;
      prs->SetPositionKey(t, Point3(p.x, p.y, p.z));
      note(t);
    }
    if (ch.mNumRotationKeys > 0) prs->rotation.Clear();
    for (unsigned k = 0; k < ch.mNumRotationKeys; ++k) {
      const aiQuatKey& key = ch.mRotationKeys[k];
      KeyTicks(key.mTime, tps, t);
      // Both name a rotation by the same four numbers; only the matrices made from them are
      // transposes, as for every matrix.
      const aiQuaternion r = convert ? ConvertRotation(key.mValue) : key.mValue;
      Quat q(r.x, r.y, r.z, r.w);
      q.Normalize();
      prs->SetRotationKey(t, q);
      note(t);
    }
    if (ch.mNumScalingKeys > 0) prs->scale.Clear();
    for (unsigned k = 0; k < ch.mNumScalingKeys; ++k) {
      const aiVectorKey& key = ch.mScalingKeys[k];
      KeyTicks(key.mTime, tps, t);
      const float k3 = convert ? settings.scale : 1.0f;
      prs->SetScaleKey(t, Point3(key.mValue.x * k3, key.mValue.y * k3, key.mValue.z * k3));
      note(t);
    }
    if (!SetInterpolation(animation.channelNode[c], *prs)) return false;
  }
  return true;
}

std::unique_ptr<Scene> Converter::Run(ImportReport& report, std::string& error) {
  report = ImportReport();
  if (!CollectNodes() || !CheckMeshes() || !CheckNodes()) {
    error = message;
    return nullptr;
  }
  MatchGltf();
  if (!CheckSkins() || !ChooseAnimation() || !CheckAnimation()) {
    error = message;
    return nullptr;
  }
  FindTips();
  FindBindPose();
  made.assign(nodes.size(), true);
  if (IsContainer(0)) made[0] = false;
  const bool skinned = std::find(joint.begin(), joint.end(), true) != joint.end();
  std::vector<bool> bone(nodes.size(), false);
  placed.assign(nodes.size(), false);
  place.assign(nodes.size(), aiMatrix4x4());
  size_t madeCount = 0, objects = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!made[i]) continue;
    ++madeCount;
    const FileNode& fn = nodes[i];
    bool mesh = fn.ai->mNumMeshes > 0;
    if (skinned) {
      bone[i] = !mesh && (joint[i] || tip[i]);
    } else {
      bone[i] = !mesh && !cameras.count(fn.fileName) && !lights.count(fn.fileName);
    }
    if (mesh || bone[i]) ++objects;
    for (unsigned k = 0; k < fn.ai->mNumMeshes && !placed[i]; ++k) {
      const CheckedSkin& skin = skins[fn.ai->mMeshes[k]];
      if (skin.boneNode.empty()) continue;
      placed[i] = true;
      place[i] = skin.place;
    }
  }
  if (madeCount == 0) {
    error = path + ": holds nothing to import (no meshes and no nodes)";
    return nullptr;
  }
  if (2 * madeCount + objects > kMaxSceneInstances) {
    error = path + ": " + std::to_string(madeCount) + " nodes, more than a scene file holds";
    return nullptr;
  }
  // Parents come before their children in the list; a dropped container places nothing.
  std::vector<int> depth(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int parent = nodes[i].parent;
    depth[i] = (parent >= 0 ? depth[static_cast<size_t>(parent)] : 0) + (made[i] ? 1 : 0);
    if (depth[i] > kMaxNodeDepth) {
      error = path + ": " + NodeLabel(nodes[i].fileName) + " lies " + std::to_string(depth[i]) +
              " levels deep, deeper than the " + std::to_string(kMaxNodeDepth) +
              " a scene file holds";
      return nullptr;
    }
  }
  NameNodes();

  auto scene = std::make_unique<Scene>();
  madeNodes.assign(nodes.size(), nullptr);
  top.assign(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!made[i]) continue;
    const FileNode& fn = nodes[i];
    ImportedNode in;
    in.fileName = fn.fileName;
    in.renamed = names[i] != fn.fileName;
    in.bone = bone[i];
    in.tip = bone[i] && tip[i];
    in.skinned = placed[i];
    in.camera = cameras.count(fn.fileName) > 0;
    in.light = lights.count(fn.fileName) > 0;
    Object* object = nullptr;
    if (fn.ai->mNumMeshes > 0) {
      TriObject* tri = MakeMesh(static_cast<int>(i), report.droppedFaces);
      in.hasMesh = true;
      in.vertices = tri->mesh.getNumVerts();
      in.faces = tri->mesh.getNumFaces();
      ++report.meshes;
      object = tri;
    } else if (bone[i]) {
      object = new BoneObj();
      ++report.bones;
      if (tip[i]) ++report.tips;
    }
    // The dropped container stood at the identity, so its children hang under the root as is.
    // A skinned mesh without children hangs there too: what places its node places nothing the
    // skin moves.
    const bool underRoot = fn.parent < 0 || (placed[i] && fn.ai->mNumChildren == 0);
    INode* parent = underRoot ? nullptr : madeNodes[static_cast<size_t>(fn.parent)];
    INode* node = scene->CreateNode(names[i].c_str(), object, parent);
    madeNodes[i] = node;
    in.node = node;

    aiMatrix4x4 local = fn.ai->mTransformation;
    top[i] = parent == nullptr;
    if (top[i]) local = Conversion() * local;
    if (placed[i]) {
      local = underRoot ? place[i]
                        : aiMatrix4x4(world[static_cast<size_t>(fn.parent)]).Inverse() * place[i];
    }
    Point3 p, s;
    Quat q;
    DecomposeMatrix(ToMatrix3(local), p, q, s);
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    prs->SetPositionKey(0, p);
    prs->SetRotationKey(0, q);
    prs->SetScaleKey(0, s);
    report.nodes.push_back(in);
  }

  report.animations = static_cast<int>(ai.mNumAnimations);
  report.animation = animationIndex;
  ListClips(report);
  if (hasAnimation) {
    report.animationName = NameOf(animation.anim->mName);
    if (!SetKeys(report)) {
      error = message;
      return nullptr;
    }
  }
  for (ImportedNode& in : report.nodes) {
    auto* prs = static_cast<PRSControl*>(in.node->GetTMController());
    in.animated = prs->position.Animated() || prs->rotation.Animated() || prs->scale.Animated();
    if (in.animated) ++report.animatedNodes;
  }
  // Parents first, so each joint's bind transform is taken relative to its parent's.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!made[i] || !hasBind[i] || placed[i]) continue;
    SetBindPose(madeNodes[i], ToMatrix3(bind[i]));
    report.bindPose = true;
  }
  return scene;
}

bool HasExtension(const std::string& path, const char* ext) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string e = path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e == ext;
}

// The one call into assimp's reader; none, with error, when it reads nothing.
const aiScene* ReadWithAssimp(Assimp::Importer& importer, const std::string& path,
                              std::string& error) {
  // Pivots folded into the nodes' own transforms, so the hierarchy is the file's.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  // The model reads only what lies beside it; the importer owns and deletes the system.
  auto* io = new ConfinedIOSystem(path);
  importer.SetIOHandler(io);
  const aiScene* scene = importer.ReadFile(path, kPostProcess);
  if (!io->Refusal().empty()) {
    // Whatever assimp made without the file it was refused is not the model.
    error = path + ": " + io->Refusal();
    return nullptr;
  }
  if (scene == nullptr) {
    std::string why = importer.GetErrorString();
    while (!why.empty() &&
           (why.back() == '.' || std::isspace(static_cast<unsigned char>(why.back())))) {
      why.pop_back();
    }
    if (why.rfind("No suitable reader found", 0) == 0) {
      error = path + ": not in any model format assimp reads";
    } else {
      error = path + ": assimp cannot read it: " + (why.empty() ? "no reason given" : why);
    }
  }
  return scene;
}

}  // namespace

Matrix3 ToMatrix3(const aiMatrix4x4& m) {
  return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
                 Point3(m.a4, m.b4, m.c4));
}

std::unique_ptr<Scene> ImportModel(const std::string& path, const ImportSettings& settings,
                                   ImportReport& report, std::string& error) {
  report = ImportReport();
  if (!CheckModelFile(path, error)) return nullptr;
  const bool isGltf = IsGltfPath(path);
  GltfInfo gltf;
  std::string gltfFault;
  // A file that is no glTF at all is left to assimp to say so in its words.
  const bool gltfRead = isGltf && ReadGltfInfo(path, gltf, gltfFault);
  if (isGltf && !gltfRead && gltf.parsed) {
    error = path + ": " + gltfFault;
    return nullptr;
  }
  if (gltfRead) {
    // Read without decoding, such geometry would come in as garbage.
    const std::string missing = UndecodedExtension(gltf);
    if (!missing.empty()) {
      error = path + ": requires the glTF extension " + missing +
              ", which this importer does not decode";
      return nullptr;
    }
  }
  Assimp::Importer importer;
  const aiScene* scene = ReadWithAssimp(importer, path, error);
  if (scene == nullptr) return nullptr;
  if (isGltf && !gltfRead) {
    error = path + ": " + gltfFault;
    return nullptr;
  }
  if (isGltf) {
    // assimp reads such weights as none; they say the file is damaged.
    const std::string bad = BadWeight(path, gltf);
    if (!bad.empty()) {
      error = path + ": " + bad;
      return nullptr;
    }
  }
  // FBX counts in centimetres times its UnitScaleFactor; the stage, as glTF, in metres, so the
  // two files of one model come in at one size.
  ImportSettings taken = settings;
  if (HasExtension(path, "fbx") && scene->mMetaData != nullptr) {
    float unit = 0.0f;
    double wide = 0.0;
    if (!scene->mMetaData->Get("UnitScaleFactor", unit) &&
        scene->mMetaData->Get("UnitScaleFactor", wide)) {
      unit = static_cast<float>(wide);
    }
    if (std::isfinite(unit) && unit > 0.0f) taken.scale *= unit / 100.0f;
    int32_t up = 1;  // FBX numbers its axes x 0, y 1, z 2
    if (taken.upFromFile && scene->mMetaData->Get("UpAxis", up) && up == 2) taken.yUp = false;
  }
  return Converter(path, *scene, taken, isGltf ? &gltf : nullptr, !isGltf).Run(report, error);
}

std::unique_ptr<Scene> ImportModel(const std::string& path, ImportReport& report,
                                   std::string& error) {
  return ImportModel(path, ImportSettings(), report, error);
}

std::unique_ptr<Scene> ConvertScene(const aiScene& scene, const std::string& name,
                                    const ImportSettings& settings, const GltfInfo* gltf,
                                    bool joinCorners, ImportReport& report, std::string& error) {
  return Converter(name, scene, settings, gltf, joinCorners).Run(report, error);
}

std::unique_ptr<Scene> ConvertScene(const aiScene& scene, const std::string& name,
                                    ImportReport& report, std::string& error) {
  return ConvertScene(scene, name, ImportSettings(), nullptr, false, report, error);
}
