// The binary glTF file of an animation built whole in memory: the plain reference for the
// streaming writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh.h"

struct GltfTrack {
  std::string name;
  // The faces, from the first frame; every frame must have as many vertices as the first.
  std::vector<Face> faces;
  // Vertex positions frame after frame.
  std::vector<std::vector<Point3>> frames;
};

// The file's bytes; empty when a track's frames do not match.
std::vector<uint8_t> ReferenceGlb(const std::vector<GltfTrack>& tracks,
                                  const std::vector<int>& frames);
