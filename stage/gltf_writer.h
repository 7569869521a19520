// Writes evaluated frames as one binary glTF 2.0 file (.glb) that a stock viewer plays: each
// mesh's first frame is its base mesh, every later frame a morph target of position deltas,
// and one animation steps through them, so that at frame k's time target k - 1 has weight 1
// and every other weight is 0 (frame 0 shows the base). Times start at 0 with the first frame
// and run at the host's 30 frames per second. Vertices are in world space; nodes carry no
// transform. There are no normals, so viewers shade the faces flat from the deformed shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh.h"

struct GltfCounts {
  size_t vertices = 0;
  size_t faces = 0;
};

// Whether meshes of these vertex and face counts over numFrames frames fit one binary glTF file
// (4 GiB; the weights grow with the square of the frames). False, with error saying so, when
// they do not.
bool GlbFits(const std::vector<GltfCounts>& meshes, size_t numFrames, std::string& error);

// The file written as the frames come, so memory holds a frame or two, not the animation. Every
// byte offset follows from the counts fixed at Open; the binary data goes to an unnamed scratch
// file beside the target while the frames come (only the position bounds are unknown until the
// last frame), and Finish writes the header and JSON, then moves the data behind them inside
// the kernel. A file is never left half-written under its final name, and a process that dies
// leaves no scratch file behind.
class GlbWriter {
 public:
  struct MeshInfo {
    std::string name;
    size_t numVerts = 0;
    // The faces, from the first frame.
    std::vector<Face> faces;
  };

  GlbWriter() = default;
  ~GlbWriter();
  GlbWriter(const GlbWriter&) = delete;
  GlbWriter& operator=(const GlbWriter&) = delete;

  // frames are the frame numbers that will be added, increasing. False, with why in error, when
  // the meshes do not fit a binary glTF file or the scratch file cannot be made.
  bool Open(const std::string& path, std::vector<MeshInfo> meshes, const std::vector<int>& frames,
            std::string& error);
  // Mesh m's vertices at the k-th frame; frame 0 of a mesh comes before its later frames. False
  // when the count differs from the first frame's or the scratch file cannot take the bytes.
  bool AddFrame(size_t k, size_t m, const std::vector<Point3>& verts, std::string& error);
  // Writes the file once every frame of every mesh was added.
  bool Finish(std::string& error);

 private:
  struct Track {
    MeshInfo info;
    // The faces go to the file when it opens; only their count is kept.
    size_t numFaces = 0;
    uint64_t indicesOffset = 0, baseOffset = 0, deltasOffset = 0;
    std::vector<float> base;
    // min then max of the base and of each target, three floats each.
    std::vector<float> bounds;
    size_t framesAdded = 0;
  };
  bool Put(uint64_t offset, const void* data, size_t bytes, std::string& error);

  std::string path;
  std::vector<int> frames;
  std::vector<Track> tracks;
  uint64_t timesOffset = 0, weightsOffset = 0, binBytes = 0;
  float timeBounds[2] = {0.0f, 0.0f};
  int scratch = -1;
  std::vector<float> deltas;
};
