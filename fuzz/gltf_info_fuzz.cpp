// Feeds arbitrary bytes to the glTF JSON reader the import runs before assimp: it must answer
// with the facts or a fault, never crash or read past the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "stage/gltf_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GltfInfo info;
  std::string error;
  if (ParseGltfInfo(std::string(reinterpret_cast<const char*>(data), size), info, error)) {
    UndecodedExtension(info);
    // Every index it kept leads somewhere.
    for (const GltfInfo::Node& n : info.nodes) {
      for (int c : n.children) {
        if (c < 0 || static_cast<size_t>(c) >= info.nodes.size()) __builtin_trap();
      }
    }
    for (const auto& joints : info.skinJoints) {
      for (int j : joints) {
        if (j < 0 || static_cast<size_t>(j) >= info.nodes.size()) __builtin_trap();
      }
    }
  }
  return 0;
}
