// What assimp leaves out of a glTF file that the import needs: which node a skin joint or an
// animation channel means (assimp names them, and names may repeat), how each channel
// interpolates, and the extensions the file requires. Read from the file's JSON only; the
// buffers are assimp's business.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GltfInfo {
  // The file's JSON parsed as an object: a fault found after that is the file's, not a sign
  // that it is no glTF at all.
  bool parsed = false;
  struct Node {
    std::string name;
    std::vector<int> children;
    int mesh = -1;
    int skin = -1;
  };
  struct Channel {
    int node = -1;
    std::string path;           // translation, rotation, scale or weights
    std::string interpolation;  // LINEAR, STEP or CUBICSPLINE
    int output = -1;            // the sampler's output accessor
  };
  struct Accessor {
    int view = -1;
    uint64_t offset = 0;
    int component = 0;  // the glTF component type
    int width = 0;      // components per element: 1 SCALAR, 3 VEC3, 4 VEC4, 16 MAT4 ...
    uint64_t count = 0;
    bool normalized = false;
  };
  struct View {
    int buffer = -1;
    uint64_t offset = 0, length = 0, stride = 0;
  };
  struct Buffer {
    std::string uri;  // empty: a binary file's own chunk
    uint64_t length = 0;
  };
  struct Animation {
    std::string name;
    std::vector<Channel> channels;
  };
  std::vector<Node> nodes;
  // The top nodes of the scene assimp imports (the default scene, else the first).
  std::vector<int> sceneNodes;
  // Each skin's joints, in the file's order: the order of assimp's bones for that skin.
  std::vector<std::vector<int>> skinJoints;
  std::vector<Animation> animations;
  std::vector<std::string> extensionsRequired;
  std::vector<Accessor> accessors;
  std::vector<View> views;
  std::vector<Buffer> buffers;
  // Each mesh's primitives, each primitive's weight accessors (WEIGHTS_0, WEIGHTS_1, ...).
  std::vector<std::vector<std::vector<int>>> meshWeights;
  // The buffers ReadAccessorFloats has read, kept for the accessors after: a model's primitives
  // and channels share a few large buffers.
  mutable std::vector<std::shared_ptr<const std::string>> bufferCache;
};

// True for a path assimp reads as glTF 2.0, by its extension (.gltf, .glb, any case).
bool IsGltfPath(const std::string& path);

// Reads the JSON of the .gltf or .glb file at path. False, with error "what is wrong" (no
// path), for a file that is not glTF JSON, and for indices that lead nowhere: a child, joint,
// channel target, sampler, mesh or skin past its list, a node that is a child twice, a skin
// that names a node twice.
bool ReadGltfInfo(const std::string& path, GltfInfo& info, std::string& error);
// The same from the bytes of the file.
bool ParseGltfInfo(const std::string& bytes, GltfInfo& info, std::string& error);

// The first weight of the file's skinned meshes that is negative or not a number, as
// "mesh 0, primitive 1: vertex 5 has a weight that is negative or not a number", "" when there
// is none; assimp drops such weights without a word. A weight accessor that cannot be read is
// said so.
std::string BadWeight(const std::string& path, const GltfInfo& info);

// The first required extension the importer cannot decode, "" when there is none. Draco
// compressed geometry is decoded by assimp; material, texture and light extensions touch
// nothing the import takes.
std::string UndecodedExtension(const GltfInfo& info);

// The elements of accessor as floats (normalized integers as glTF maps them), element after
// element, from the buffers of the file at path: a binary file's own chunk, a base64 data URI,
// or a file beside path (a plain relative name, never leaving its folder). False, with error,
// when the accessor, its view or its buffer does not fit, or is not float or normalized.
bool ReadAccessorFloats(const std::string& path, const GltfInfo& info, int accessor,
                        std::vector<float>& out, std::string& error);
