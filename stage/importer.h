// Model import: a glTF 2.0, FBX, OBJ or Collada file, read through assimp, made into a scene.
//
// What the scene gets:
// - One node per node of the file, parents before children in the file's order, with the file's
//   name; an unnamed node is called "Node", and a name already taken gets the first free suffix
//   "_2", "_3", ... (names the file gives once are never changed). The node's transform becomes
//   position, rotation and scale keys at time 0 (shear is dropped). Coordinates and units are
//   taken as the file gives them: no axis or unit conversion.
// - The file's root node is left out when it is only a container (no mesh, camera or light,
//   the identity transform, no skin naming it, no animation): assimp makes one for OBJ, FBX,
//   Collada and for glTF scenes of several top nodes. Its children hang under the scene's root,
//   where they stand exactly as they did.
// - A node's meshes become one TriObject on it: the meshes' vertices one after the other, each
//   face's material id the number of the mesh it came from among the node's (0, 1, ...). Faces
//   are triangulated, in smoothing group 1 with every edge visible; point and line faces are
//   dropped and counted. Vertex order is the file's: identical vertices are joined, keeping each
//   one's first place, and vertices no face uses go (assimp reads OBJ corners face by face, so
//   there the order is that in which the faces first use them).
// - Bones: in a file with skins, the nodes the skins name as joints; in a file without, every
//   node that holds no mesh, camera or light. A bone node holds a BoneObj. A joint that also
//   holds a mesh keeps the mesh and is no bone.
// - The first animation's channels become keys on their nodes' controllers, replacing the time 0
//   key of each track a channel keys: times are channel ticks over ticks per second (25 when the
//   file says 0), at 4800 scene ticks a second, rounded. The controller interpolates linearly
//   between position and scale keys and spherically between rotation keys, whatever the file
//   asked for; morph and mesh channels and later animations are left out.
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
  bool camera = false;
  bool light = false;
  // Some track keys more than one time.
  bool animated = false;
};

struct ImportReport {
  // Every node made, in scene order.
  std::vector<ImportedNode> nodes;
  int meshes = 0;
  int bones = 0;
  int animatedNodes = 0;
  int animations = 0;  // in the file; only the first is taken
  std::string animationName;
  // The first and last key time the animation set; valid when hasKeys.
  bool hasKeys = false;
  TimeValue firstKey = 0;
  TimeValue lastKey = 0;
  // Point and line faces left out.
  int droppedFaces = 0;
};

// Reads the model at path into a new scene. None, with error "PATH: what is wrong", when the
// file is missing, a folder, unreadable, empty, in no format assimp reads, holds nothing to
// import, or is inconsistent (a count, index or name that leads nowhere, a time or value that
// is not finite).
std::unique_ptr<Scene> ImportModel(const std::string& path, ImportReport& report,
                                   std::string& error);

// The same from a scene assimp has read, or one built by hand; name stands for the file in
// error. Checks everything ImportModel checks after assimp is done.
std::unique_ptr<Scene> ConvertScene(const aiScene& scene, const std::string& name,
                                    ImportReport& report, std::string& error);

// assimp's matrices act on column vectors (p' = M p); ours on row vectors (p' = p M). The
// columns of the one are the rows of the other. The bottom row, always 0 0 0 1 for the node
// transforms assimp makes, is dropped.
Matrix3 ToMatrix3(const aiMatrix4x4& m);
