// Model import: a glTF 2.0, FBX, OBJ or Collada file, read through assimp, made into a scene.
//
// What the scene gets:
// - One node per node of the file, parents before children in the file's order, with the file's
//   name; an unnamed node is called "Node", and a name already taken gets the first free suffix
//   "_2", "_3", ... (names the file gives once are never changed). The node's transform becomes
//   position, rotation and scale keys at time 0 (shear is dropped). Coordinates are the file's
//   (FBX converted to metres, as glTF is), turned from Y up to Z up and scaled when the
//   settings say so: the change is applied to the top nodes, so everything under them keeps
//   the file's own numbers.
// - The file's root node is left out when it is only a container (no mesh, camera or light,
//   the identity transform, no skin naming it, no animation): assimp makes one for OBJ, FBX,
//   Collada and for glTF scenes of several top nodes. Its children hang under the scene's root,
//   where they stand exactly as they did.
// - A node's meshes become one TriObject on it: the meshes' vertices one after the other, each
//   face's material id the number of the mesh it came from among the node's (0, 1, ...). Faces
//   are triangulated, in smoothing group 1 with every edge visible; point and line faces are
//   dropped and counted. A glTF mesh keeps every vertex of the file in the file's order, those
//   no face uses included. OBJ, FBX and Collada reach us one vertex per face corner, so there
//   corners at the same point with the same skin influences are joined, each keeping its first
//   place.
// - Joints and animation channels are the nodes the file means: in glTF by node index, so a
//   mesh node that shares a joint's name is neither moved nor made a bone; in other formats by
//   the name assimp gives.
// - Bones: in a file with skins, the nodes the skins name as joints, and the tips: nodes under
//   a joint that hold nothing and are no joint themselves (the files' end nodes), so the last
//   joint of a chain has a segment. In a file without skins, every node that holds no mesh,
//   camera or light. A bone node holds a BoneObj. A joint that also holds a mesh keeps the mesh
//   and is no bone.
// - A skinned mesh is placed where its skin puts it, not by its node's own transform: at the
//   bind pose its vertices are where the file's skinning puts them (its root joint's transform
//   times that joint's bone offset, the inverse bind matrix). When its node has no children it
//   hangs under the scene's root, as the node's parents place nothing a skin moves. Its TriObject
//   keeps the skin (MeshSkin): the joints' node names and each vertex's influences.
// - The bind pose: every joint is keyed at kBindPoseTime (stage/bind_pose.h) where the inverse
//   bind matrices put it, relative to the mesh so placed.
// - The chosen animation's channels (the first, unless told) become keys on their nodes'
//   controllers, replacing the time 0 key of each track a channel keys: times are channel ticks
//   over ticks per second (25 when the file says 0), at 4800 scene ticks a second, rounded. The
//   controller interpolates linearly between position and scale keys and spherically between
//   rotation keys, but a glTF channel's STEP keys hold and its CUBICSPLINE keys follow the cubic
//   Hermite curve with the file's tangents; morph and mesh channels are left out.
//
// FBX pivots are folded into each node's transform, so no helper nodes appear.
#pragma once

#include <assimp/matrix4x4.h>

#include <memory>
#include <string>
#include <vector>

#include "host/matrix3.h"
#include "host/scene.h"
#include "host/time.h"

struct aiScene;

struct ImportedNode {
  INode* node = nullptr;
  // The name in the file; renamed when the node had to be given another.
  std::string fileName;
  bool renamed = false;
  // The TriObject's counts; both 0 when the node holds no mesh.
  bool hasMesh = false;
  int vertices = 0;
  int faces = 0;
  bool bone = false;
  // A bone that is no joint of a skin: an end node under one.
  bool tip = false;
  // The mesh is skinned and placed by its skin.
  bool skinned = false;
  bool camera = false;
  bool light = false;
  // Some track keys more than one time.
  bool animated = false;
};

// One animation of the file and the frames its keys span.
struct ImportedClip {
  std::string name;
  bool hasKeys = false;
  TimeValue firstKey = 0;
  TimeValue lastKey = 0;
};

struct ImportReport {
  // Every node made, in scene order.
  std::vector<ImportedNode> nodes;
  int meshes = 0;
  int bones = 0;
  int animatedNodes = 0;
  int animations = 0;  // in the file; one is taken
  // Every animation of the file, and which of them was taken (-1 for none).
  std::vector<ImportedClip> clips;
  int animation = -1;
  std::string animationName;
  // Nodes under joints made bones so that the last joint of each chain has a segment.
  int tips = 0;
  // Whether the file's skins gave a bind pose.
  bool bindPose = false;
  // The first and last key time the animation set; valid when hasKeys.
  bool hasKeys = false;
  TimeValue firstKey = 0;
  TimeValue lastKey = 0;
  // Point and line faces left out.
  int droppedFaces = 0;
};

// What the caller chooses.
struct ImportSettings {
  // The animation to take: by name when animationName is given, else by index.
  int animation = 0;
  std::string animationName;
  // The file stands along its +Y: the scene is turned a quarter about +X so that +Y becomes the
  // stage's up, +Z. Off, the file's axes are taken as they are.
  bool yUp = false;
  // With yUp: unless the file says it stands along +Z (an FBX whose UpAxis is Z).
  bool upFromFile = false;
  // Every length is multiplied by this (finite, above 0).
  float scale = 1.0f;
};

// Reads the model at path into a new scene. None, with error "PATH: what is wrong", when the
// file is missing, a folder, unreadable, empty, in no format assimp reads, holds nothing to
// import, or is inconsistent (a count, index or name that leads nowhere, a time or value that
// is not finite), names a joint twice or a joint no node is, gives weights that are negative,
// not finite or (in glTF) all zero for a vertex, bind matrices that cannot be inverted, an
// animation it does not have, or requires a glTF extension the importer does not decode.
std::unique_ptr<Scene> ImportModel(const std::string& path, const ImportSettings& settings,
                                   ImportReport& report, std::string& error);
std::unique_ptr<Scene> ImportModel(const std::string& path, ImportReport& report,
                                   std::string& error);

struct GltfInfo;

// The same from a scene assimp has read, or one built by hand; name stands for the file in
// error. Checks everything ImportModel checks after assimp is done. gltf, when given, is what
// the file's JSON says (stage/gltf_info.h); joinCorners joins corners as for OBJ, FBX and
// Collada.
std::unique_ptr<Scene> ConvertScene(const aiScene& scene, const std::string& name,
                                    ImportReport& report, std::string& error);
std::unique_ptr<Scene> ConvertScene(const aiScene& scene, const std::string& name,
                                    const ImportSettings& settings, const GltfInfo* gltf,
                                    bool joinCorners, ImportReport& report, std::string& error);

// assimp's matrices act on column vectors (p' = M p); ours on row vectors (p' = p M). The
// columns of the one are the rows of the other. The bottom row, always 0 0 0 1 for the node
// transforms assimp makes, is dropped.
Matrix3 ToMatrix3(const aiMatrix4x4& m);
