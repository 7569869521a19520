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
#include <unordered_map>
#include <unordered_set>

#include "host/control.h"
#include "host/object.h"
#include "host/triobj.h"

namespace {

// Triangulate splits polygons where they stand and JoinIdenticalVertices keeps each vertex's
// first place, so neither reorders the file's vertices; neither touches the node hierarchy.
// ValidateDataStructure has assimp check its own output before we check it again.
constexpr unsigned kPostProcess =
    aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure;

// assimp's own rate for animations that give none.
constexpr double kDefaultTicksPerSecond = 25.0;

// LoadScene refuses files of more instances; a node, its controller and its object each count.
constexpr size_t kMaxSceneInstances = size_t{1} << 18;

// The transform's bottom row may stray this far from 0 0 0 1 through float noise.
constexpr float kAffineTolerance = 1e-5f;

std::string NameOf(const aiString& s) {
  size_t n = std::min<size_t>(s.length, MAXLEN - 1);
  return std::string(s.data, strnlen(s.data, n));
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
};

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
  Converter(const std::string& path, const aiScene& scene) : path(path), ai(scene) {}

  std::unique_ptr<Scene> Run(ImportReport& report, std::string& error);

 private:
  bool Fail(const std::string& what) {
    message = path + ": " + what;
    return false;
  }
  bool CollectNodes();
  bool CheckMeshes();
  bool CheckNodes();
  bool CheckAnimation();
  int FindNode(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? -1 : it->second;
  }
  bool IsContainer(int i) const;
  void NameNodes();
  TriObject* MakeMesh(const aiNode& node, int& dropped) const;
  void SetKeys(ImportReport& report);

  const std::string& path;
  const aiScene& ai;
  std::string message;

  std::vector<FileNode> nodes;
  // The first node in file order of each name, as assimp itself looks names up.
  std::unordered_map<std::string, int> byName;
  std::unordered_set<int> joints;
  std::unordered_set<std::string> cameras, lights;
  std::vector<bool> animatedInFile;
  CheckedAnimation animation;
  bool hasAnimation = false;
  // Whether each file node is made, and the name it gets.
  std::vector<bool> made;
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
      std::string joint = NameOf(m->mBones[b]->mName);
      int node = FindNode(joint);
      if (node < 0) {
        return Fail(label + ": its skin names joint \"" + joint + "\", which no node is called");
      }
      joints.insert(node);
    }
  }
  return true;
}

bool Converter::CheckNodes() {
  for (const FileNode& fn : nodes) {
    const aiNode& n = *fn.ai;
    std::string label = NodeLabel(fn.fileName);
    const aiMatrix4x4& m = n.mTransformation;
    for (float v : {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1,
                    m.d2, m.d3, m.d4}) {
      if (!std::isfinite(v)) return Fail(label + ": its transform is not finite");
    }
    if (std::abs(m.d1) > kAffineTolerance || std::abs(m.d2) > kAffineTolerance ||
        std::abs(m.d3) > kAffineTolerance || std::abs(m.d4 - 1.0f) > kAffineTolerance) {
      return Fail(label + ": its transform is a projection, not a placement");
    }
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

bool Converter::CheckAnimation() {
  animatedInFile.assign(nodes.size(), false);
  if (ai.mNumAnimations == 0) return true;
  if (ai.mAnimations == nullptr || ai.mAnimations[0] == nullptr) {
    return Fail("animation 0 is missing");
  }
  const aiAnimation& a = *ai.mAnimations[0];
  std::string label = Named("animation", 0, NameOf(a.mName));
  double tps = a.mTicksPerSecond;
  if (!std::isfinite(tps) || tps < 0.0) {
    return Fail(label + ": its ticks per second are not a positive number");
  }
  animation.anim = &a;
  animation.ticksPerSecond = tps == 0.0 ? kDefaultTicksPerSecond : tps;
  if (a.mNumChannels > 0 && a.mChannels == nullptr) {
    return Fail(label + " has " + std::to_string(a.mNumChannels) + " channels but no list of them");
  }
  for (unsigned c = 0; c < a.mNumChannels; ++c) {
    const aiNodeAnim* ch = a.mChannels[c];
    if (ch == nullptr) return Fail(label + ": channel " + std::to_string(c) + " is missing");
    std::string target = NameOf(ch->mNodeName);
    std::string where = label + ", " + Named("channel", c, target);
    int node = FindNode(target);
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

// A root that places nothing and stands for nothing is the file's wrapper, not one of its nodes;
// assimp's own test for the identity allows 0.01 off, which would lose small offsets.
bool Converter::IsContainer(int i) const {
  const FileNode& fn = nodes[static_cast<size_t>(i)];
  return fn.ai->mNumMeshes == 0 && fn.ai->mTransformation == aiMatrix4x4() && !joints.count(i) &&
         !animatedInFile[static_cast<size_t>(i)] && !cameras.count(fn.fileName) &&
         !lights.count(fn.fileName);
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

TriObject* Converter::MakeMesh(const aiNode& node, int& dropped) const {
  size_t verts = 0, tris = 0;
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
    verts += m.mNumVertices;
    for (unsigned f = 0; f < m.mNumFaces; ++f) tris += m.mFaces[f].mNumIndices == 3 ? 1 : 0;
  }
  TriObject* tri = CreateNewTriObject();
  Mesh& mesh = tri->mesh;
  mesh.setNumVerts(static_cast<int>(verts));
  mesh.setNumFaces(static_cast<int>(tris));
  int v0 = 0, face = 0;
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    const aiMesh& m = *ai.mMeshes[node.mMeshes[k]];
    for (unsigned v = 0; v < m.mNumVertices; ++v) {
      const aiVector3D& p = m.mVertices[v];
      mesh.setVert(v0 + static_cast<int>(v), p.x, p.y, p.z);
    }
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
      const aiFace& src = m.mFaces[f];
      // Triangulation leaves points and lines as they are; a mesh has no place for them.
      if (src.mNumIndices != 3) {
        ++dropped;
        continue;
      }
      Face& dst = mesh.faces[static_cast<size_t>(face++)];
      dst.setVerts(v0 + static_cast<int>(src.mIndices[0]), v0 + static_cast<int>(src.mIndices[1]),
                   v0 + static_cast<int>(src.mIndices[2]));
      dst.setSmGroup(1);
      dst.setEdgeVisFlags(1, 1, 1);
      dst.setMatID(static_cast<MtlID>(k));
    }
    v0 += static_cast<int>(m.mNumVertices);
  }
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  return tri;
}

void Converter::SetKeys(ImportReport& report) {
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
    INode* node = madeNodes[static_cast<size_t>(animation.channelNode[c])];
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    TimeValue t = 0;
    // A channel's keys replace the node's placement on each track it keys; a track it leaves
    // alone keeps the node's own value.
    if (ch.mNumPositionKeys > 0) prs->position.Clear();
    for (unsigned k = 0; k < ch.mNumPositionKeys; ++k) {
      const aiVectorKey& key = ch.mPositionKeys[k];
      KeyTicks(key.mTime, tps, t);
      prs->SetPositionKey(t, Point3(key.mValue.x, key.mValue.y, key.mValue.z));
      note(t);
    }
    if (ch.mNumRotationKeys > 0) prs->rotation.Clear();
    for (unsigned k = 0; k < ch.mNumRotationKeys; ++k) {
      const aiQuatKey& key = ch.mRotationKeys[k];
      KeyTicks(key.mTime, tps, t);
      // Both name a rotation by the same four numbers; only the matrices made from them are
      // transposes, as for every matrix.
      Quat q(key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w);
      q.Normalize();
      prs->SetRotationKey(t, q);
      note(t);
    }
    if (ch.mNumScalingKeys > 0) prs->scale.Clear();
    for (unsigned k = 0; k < ch.mNumScalingKeys; ++k) {
      const aiVectorKey& key = ch.mScalingKeys[k];
      KeyTicks(key.mTime, tps, t);
      prs->SetScaleKey(t, Point3(key.mValue.x, key.mValue.y, key.mValue.z));
      note(t);
    }
  }
}

std::unique_ptr<Scene> Converter::Run(ImportReport& report, std::string& error) {
  report = ImportReport();
  if (!CollectNodes() || !CheckMeshes() || !CheckNodes() || !CheckAnimation()) {
    error = message;
    return nullptr;
  }
  made.assign(nodes.size(), true);
  if (IsContainer(0)) made[0] = false;
  const bool skinned = !joints.empty();
  std::vector<bool> bone(nodes.size(), false);
  size_t madeCount = 0, objects = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!made[i]) continue;
    ++madeCount;
    const FileNode& fn = nodes[i];
    bool mesh = fn.ai->mNumMeshes > 0;
    if (skinned) {
      bone[i] = !mesh && joints.count(static_cast<int>(i));
    } else {
      bone[i] = !mesh && !cameras.count(fn.fileName) && !lights.count(fn.fileName);
    }
    if (mesh || bone[i]) ++objects;
  }
  if (madeCount == 0) {
    error = path + ": holds nothing to import (no meshes and no nodes)";
    return nullptr;
  }
  if (2 * madeCount + objects > kMaxSceneInstances) {
    error = path + ": " + std::to_string(madeCount) + " nodes, more than a scene file holds";
    return nullptr;
  }
  NameNodes();

  auto scene = std::make_unique<Scene>();
  madeNodes.assign(nodes.size(), nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!made[i]) continue;
    const FileNode& fn = nodes[i];
    ImportedNode in;
    in.fileName = fn.fileName;
    in.renamed = names[i] != fn.fileName;
    in.bone = bone[i];
    in.camera = cameras.count(fn.fileName) > 0;
    in.light = lights.count(fn.fileName) > 0;
    Object* object = nullptr;
    if (fn.ai->mNumMeshes > 0) {
      TriObject* tri = MakeMesh(*fn.ai, report.droppedFaces);
      in.hasMesh = true;
      in.vertices = tri->mesh.getNumVerts();
      in.faces = tri->mesh.getNumFaces();
      ++report.meshes;
      object = tri;
    } else if (bone[i]) {
      object = new BoneObj();
      ++report.bones;
    }
    // The dropped container stood at the identity, so its children hang under the root as is.
    INode* parent = fn.parent >= 0 ? madeNodes[static_cast<size_t>(fn.parent)] : nullptr;
    INode* node = scene->CreateNode(names[i].c_str(), object, parent);
    madeNodes[i] = node;
    in.node = node;

    Point3 p, s;
    Quat q;
    DecomposeMatrix(ToMatrix3(fn.ai->mTransformation), p, q, s);
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    prs->SetPositionKey(0, p);
    prs->SetRotationKey(0, q);
    prs->SetScaleKey(0, s);
    report.nodes.push_back(in);
  }

  report.animations = static_cast<int>(ai.mNumAnimations);
  if (hasAnimation) {
    report.animationName = NameOf(animation.anim->mName);
    SetKeys(report);
  }
  for (ImportedNode& in : report.nodes) {
    auto* prs = static_cast<PRSControl*>(in.node->GetTMController());
    in.animated = prs->position.Animated() || prs->rotation.Animated() || prs->scale.Animated();
    if (in.animated) ++report.animatedNodes;
  }
  return scene;
}

// Says what is wrong with the file before assimp tries it, in our words rather than its.
bool CheckReadable(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    error = "no file given";
    return false;
  }
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) {
    error = path + ": no such file";
    return false;
  }
  if (ec) {
    error = path + ": cannot be read: " + ec.message();
    return false;
  }
  if (fs::is_directory(st)) {
    error = path + ": is a folder, not a file";
    return false;
  }
  if (!fs::is_regular_file(st)) {
    error = path + ": is not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = path + ": cannot be read: " + ec.message();
    return false;
  }
  if (size == 0) {
    error = path + ": is empty";
    return false;
  }
  return true;
}

}  // namespace

Matrix3 ToMatrix3(const aiMatrix4x4& m) {
  return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
                 Point3(m.a4, m.b4, m.c4));
}

std::unique_ptr<Scene> ImportModel(const std::string& path, ImportReport& report,
                                   std::string& error) {
  report = ImportReport();
  if (!CheckReadable(path, error)) return nullptr;
  Assimp::Importer importer;
  // Pivots folded into the nodes' own transforms, so the hierarchy is the file's.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  const aiScene* scene = importer.ReadFile(path, kPostProcess);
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
    return nullptr;
  }
  return ConvertScene(*scene, path, report, error);
}

std::unique_ptr<Scene> ConvertScene(const aiScene& scene, const std::string& name,
                                    ImportReport& report, std::string& error) {
  return Converter(name, scene).Run(report, error);
}
