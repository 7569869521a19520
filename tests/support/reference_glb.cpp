// The binary glTF writer as it was before it streamed: the whole animation in memory, then one
// write. Kept as the plain reference the streaming writer must match byte for byte.
#include "tests/support/reference_glb.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "host/time.h"

namespace {

using json = nlohmann::ordered_json;

// glTF takes its codes for component types, buffer targets and drawing modes from OpenGL, so these
// values are fixed by the format.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;
constexpr int kPoints = 0;

// The binary chunk, and the JSON that describes what lies where in it.
class Builder {
 public:
  // An entry's position in these two arrays is the number by which the rest of the document refers
  // to it, so entries are only appended.
  json accessors = json::array();
  json bufferViews = json::array();
  std::vector<uint8_t> bin;

  // A buffer view over bytes appended to the binary chunk; every element the file holds is
  // four bytes wide, so every view starts aligned to its components.
  int AddView(const void* data, size_t bytes, int target, int stride = 0) {
    // The offset is taken before the bytes go in, so it marks where they will start: after a first
    // view of 36 bytes, the next begins at 36.
    json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
    // Zero stands for not given, and the key is then left out altogether, as for the animation
    // data, which is neither vertices nor indices.
    if (target != 0) view["target"] = target;
    if (stride != 0) view["byteStride"] = stride;
    const auto* p = static_cast<const uint8_t*>(data);
    bin.insert(bin.end(), p, p + bytes);
    bufferViews.push_back(view);
    return static_cast<int>(bufferViews.size()) - 1;
  }

  // byteOffset counts from the start of the view, not of the chunk, and count is in elements, so a
  // VEC3 counts once for its three floats.
  int AddAccessor(int view, size_t byteOffset, int componentType, size_t count, const char* type) {
    json a = {{"bufferView", view},
              {"byteOffset", byteOffset},
              {"componentType", componentType},
              {"count", count},
              {"type", type}};
    accessors.push_back(a);
    return static_cast<int>(accessors.size()) - 1;
  }

  // Positions need their bounds; floats become doubles exactly, so the bounds read back as
  // the very values the data holds.
  void SetBounds(int accessor, const float* values, size_t count, int width) {
    // Starting from the infinities lets the first value replace both bounds. With a count of 0
    // they would remain, and JSON has no way to write them, so callers pass at least one element.
    std::vector<float> lo(static_cast<size_t>(width), std::numeric_limits<float>::infinity());
    std::vector<float> hi(static_cast<size_t>(width), -std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < count; ++i) {
      for (int c = 0; c < width; ++c) {
        const float v = values[i * static_cast<size_t>(width) + static_cast<size_t>(c)];
        lo[static_cast<size_t>(c)] = std::min(lo[static_cast<size_t>(c)], v);
        hi[static_cast<size_t>(c)] = std::max(hi[static_cast<size_t>(c)], v);
      }
    }
    json jlo = json::array(), jhi = json::array();
    for (int c = 0; c < width; ++c) {
      jlo.push_back(static_cast<double>(lo[static_cast<size_t>(c)]));
      jhi.push_back(static_cast<double>(hi[static_cast<size_t>(c)]));
    }
    accessors[static_cast<size_t>(accessor)]["min"] = jlo;
    accessors[static_cast<size_t>(accessor)]["max"] = jhi;
  }
};

std::vector<float> Flatten(const std::vector<Point3>& points) {
  std::vector<float> out;
  out.reserve(points.size() * 3);
  for (const Point3& p : points) out.insert(out.end(), {p.x, p.y, p.z});
  return out;
}

// Writes the low byte first whatever the host's byte order: 0x46546C67 goes out as 67 6C 54 46.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Returns an empty vector when a track's frames disagree in vertex count or do not match the frame
// list in number.
std::vector<uint8_t> ReferenceGlb(const std::vector<GltfTrack>& tracks,
                                  const std::vector<int>& frames) {
  Builder b;
  const size_t numFrames = frames.size();
  // The test for zero keeps the unsigned subtraction from wrapping round when there are no frames.
  const size_t numTargets = numFrames > 0 ? numFrames - 1 : 0;
  json meshes = json::array(), nodes = json::array(), sceneNodes = json::array();

  for (const GltfTrack& track : tracks) {
    json node = {{"name", track.name}};
    const size_t numVerts = track.frames.empty() ? 0 : track.frames[0].size();
    for (size_t k = 0; k < track.frames.size(); ++k) {
      // Offsets are taken vertex by vertex against the first frame, so every frame must have the
      // same number of vertices.
      if (track.frames[k].size() != numVerts) {
        return {};
      }
    }
    if (track.frames.size() != numFrames) {
      return {};
    }
    // A glTF accessor holds at least one element: an empty mesh stays a bare node.
    if (numVerts > 0) {
      json primitive = {{"attributes", json::object()}};
      if (!track.faces.empty()) {
        std::vector<uint32_t> indices;
        indices.reserve(track.faces.size() * 3);
        for (const Face& f : track.faces) indices.insert(indices.end(), {f.v[0], f.v[1], f.v[2]});
        int view = b.AddView(indices.data(), indices.size() * 4, kElementArrayBuffer);
        primitive["indices"] = b.AddAccessor(view, 0, kUnsignedInt, indices.size(), "SCALAR");
        primitive["mode"] = kTriangles;
      } else {
        primitive["mode"] = kPoints;
      }
      std::vector<float> base = Flatten(track.frames[0]);
      int baseView = b.AddView(base.data(), base.size() * 4, kArrayBuffer);
      int baseAccessor = b.AddAccessor(baseView, 0, kFloat, numVerts, "VEC3");
      b.SetBounds(baseAccessor, base.data(), numVerts, 3);
      primitive["attributes"]["POSITION"] = baseAccessor;

      json targets = json::array(), targetNames = json::array();
      if (numTargets > 0) {
        std::vector<float> deltas;
        deltas.reserve(numTargets * base.size());
        for (size_t k = 1; k < numFrames; ++k) {
          std::vector<float> now = Flatten(track.frames[k]);
          // Targets are offsets from the base, not from the frame before, because playback turns
          // on one target at a time: a base X of 2 and a frame X of 5 store 3.
          for (size_t i = 0; i < now.size(); ++i) deltas.push_back(now[i] - base[i]);
        }
        // One view for every target, so it must say its stride.
        int view = b.AddView(deltas.data(), deltas.size() * 4, kArrayBuffer, 12);
        for (size_t k = 0; k < numTargets; ++k) {
          // Counted in floats, and times 4 in bytes: with 10 vertices the base has 30 floats, so
          // target 2 starts at float 60, byte 240.
          const size_t offset = k * base.size();
          int a = b.AddAccessor(view, offset * 4, kFloat, numVerts, "VEC3");
          b.SetBounds(a, deltas.data() + offset, numVerts, 3);
          targets.push_back({{"POSITION", a}});
          char name[32];
          // Names carry the frame number, not the target index: with frames 0, 4 and 8, target 0
          // is "frame 4".
          std::snprintf(name, sizeof name, "frame %d", frames[k + 1]);
          targetNames.push_back(name);
        }
        primitive["targets"] = targets;
      }
      json mesh = {{"name", track.name}, {"primitives", json::array({primitive})}};
      if (numTargets > 0) {
        mesh["weights"] = std::vector<double>(numTargets, 0.0);
        mesh["extras"] = {{"targetNames", targetNames}};
      }
      // The size before the push is the index the mesh is about to get; sceneNodes uses the same
      // order below.
      node["mesh"] = meshes.size();
      meshes.push_back(mesh);
    }
    sceneNodes.push_back(nodes.size());
    nodes.push_back(node);
  }

  json gltf = {{"asset", {{"version", "2.0"}, {"generator", "Sarkel stage"}}},
               {"scene", 0},
               {"scenes", json::array({{{"nodes", sceneNodes}}})},
               {"nodes", nodes}};
  if (!meshes.empty()) gltf["meshes"] = meshes;

  // Every mesh has one target per later frame, so all channels share one sampler's keys.
  if (numTargets > 0 && !meshes.empty()) {
    std::vector<float> times, weights;
    // Times count from the first frame, so the clip starts at 0 even when the range does not.
    for (int f : frames) times.push_back(static_cast<float>(f - frames[0]) / kFramesPerSecond);
    for (size_t k = 0; k < numFrames; ++k) {
      // The first key turns every target off and shows the base; after that each key turns on the
      // next. Three frames give 0 0, 1 0, 0 1.
      for (size_t j = 0; j < numTargets; ++j) weights.push_back(k == j + 1 ? 1.0f : 0.0f);
    }
    int timeView = b.AddView(times.data(), times.size() * 4, 0);
    int timeAccessor = b.AddAccessor(timeView, 0, kFloat, times.size(), "SCALAR");
    b.SetBounds(timeAccessor, times.data(), times.size(), 1);
    int weightView = b.AddView(weights.data(), weights.size() * 4, 0);
    int weightAccessor = b.AddAccessor(weightView, 0, kFloat, weights.size(), "SCALAR");
    json channels = json::array(), samplers = json::array();
    for (size_t n = 0; n < nodes.size(); ++n) {
      // A node left without a mesh has no weights to animate, so it gets no channel.
      if (!nodes[n].contains("mesh")) continue;
      // The channel is added before its sampler, so samplers.size() is the index that the sampler
      // will take.
      channels.push_back(
          {{"sampler", samplers.size()}, {"target", {{"node", n}, {"path", "weights"}}}});
      samplers.push_back(
          {{"input", timeAccessor}, {"output", weightAccessor}, {"interpolation", "STEP"}});
    }
    gltf["animations"] =
        json::array({{{"name", "frames"}, {"channels", channels}, {"samplers", samplers}}});
  }
  if (!b.bin.empty()) {
    // Recorded before the chunk is padded, so it states the length of the data itself.
    gltf["buffers"] = json::array({{{"byteLength", b.bin.size()}}});
    gltf["bufferViews"] = b.bufferViews;
    gltf["accessors"] = b.accessors;
  }

  // Chunks are padded to four bytes: the JSON with spaces, the binary with zeros.
  std::string text = gltf.dump();
  // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. This must precede the total,
  // which counts the padded sizes.
  text.resize((text.size() + 3) / 4 * 4, ' ');
  std::vector<uint8_t>& bin = b.bin;
  bin.resize((bin.size() + 3) / 4 * 4, 0);
  // The total covers the 12-byte file header and an 8-byte header for each chunk. A chunk without
  // data is left out together with its header.
  const uint64_t total = 12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size());
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  PutU32(out, 0x46546C67);  // "glTF"
  PutU32(out, 2);
  PutU32(out, static_cast<uint32_t>(total));
  PutU32(out, static_cast<uint32_t>(text.size()));
  PutU32(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), text.begin(), text.end());
  if (!bin.empty()) {
    PutU32(out, static_cast<uint32_t>(bin.size()));
    PutU32(out, 0x004E4942);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}
