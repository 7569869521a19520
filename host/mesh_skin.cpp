/*
 * Checks a skin's joint names, vertex ranges and influences in turn, and returns a message for the
 * first problem found. The later checks lean on the earlier ones, so their order matters.
 */
#include "host/mesh_skin.h"

#include <cmath>
#include <unordered_set>

std::string CheckMeshSkin(const MeshSkin& skin, int numVerts) {
  std::unordered_set<std::string> names;
  for (size_t j = 0; j < skin.joints.size(); ++j) {
    if (skin.joints[j].empty()) return "skin joint " + std::to_string(j) + " has no name";
    if (!names.insert(skin.joints[j]).second) {
      return "skin names joint \"" + skin.joints[j] + "\" twice";
    }
  }
  // NumVertices answers 0 for an empty first, so emptiness is tested separately: even a mesh
  // without vertices needs the single entry 0, and front and back below need an element.
  if (skin.first.empty() || skin.NumVertices() != numVerts) {
    return "skin covers " + std::to_string(skin.NumVertices()) + " vertices of a mesh of " +
           std::to_string(numVerts);
  }
  if (skin.first.front() != 0 || skin.first.back() != skin.influences.size()) {
    return "skin influence ranges do not cover its " + std::to_string(skin.influences.size()) +
           " influences";
  }
  // Together with the end checks above, non-decreasing entries keep every range inside influences.
  // For 3 influences, first = {0, 2, 3} gives vertex 0 two and vertex 1 one.
  for (size_t v = 0; v + 1 < skin.first.size(); ++v) {
    if (skin.first[v + 1] < skin.first[v]) {
      return "skin influences of vertex " + std::to_string(v) + " end before they begin";
    }
  }
  for (size_t k = 0; k < skin.influences.size(); ++k) {
    const SkinInfluence& in = skin.influences[k];
    if (in.joint >= skin.joints.size()) {
      return "skin influence " + std::to_string(k) + " names joint " + std::to_string(in.joint) +
             " of " + std::to_string(skin.joints.size());
    }
    if (!std::isfinite(in.weight) || in.weight < 0.0f) {
      return "skin influence " + std::to_string(k) + " has a weight that is negative or not finite";
    }
  }
  return "";
}
