// Writes evaluated frames as one binary glTF 2.0 file (.glb) that a stock viewer plays: each
// mesh's first frame is its base mesh, every later frame a morph target of position deltas,
// and one animation steps through them, so that at frame k's time target k - 1 has weight 1
// and every other weight is 0 (frame 0 shows the base). Times start at 0 with the first frame
// and run at the host's 30 frames per second. Vertices are in world space; nodes carry no
// transform. There are no normals, so viewers shade the faces flat from the deformed shape.
#pragma once

#include <string>
#include <vector>

#include "host/mesh.h"

struct GltfCounts {
  size_t vertices = 0;
  size_t faces = 0;
};

struct GltfTrack {
  std::string name;
  // The faces, from the first frame; every frame must have as many vertices as the first.
  std::vector<Face> faces;
  // Vertex positions frame after frame.
  std::vector<std::vector<Point3>> frames;
};

// Whether meshes of these vertex and face counts over numFrames frames fit one binary glTF file
// (4 GiB; the weights grow with the square of the frames). False, with error saying so, when
// they do not.
bool GlbFits(const std::vector<GltfCounts>& meshes, size_t numFrames, std::string& error);

// frames are the frame numbers the tracks' frames were evaluated at, increasing. Answers
// false, with why in error, when the file cannot be written; a file is never left
// half-written under its final name.
bool WriteAnimatedGlb(const std::string& path, const std::vector<GltfTrack>& tracks,
                      const std::vector<int>& frames, std::string& error);
