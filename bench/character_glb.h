// A skinned, animated character written as a binary glTF, for the benchmarks that read one: a
// tube of rings around a chain of joints up +Y, every vertex weighted to four joints (the two
// whose segments hold its ring, weighing most, and their neighbours), faces between
// neighbouring rings, and one animation that bends every joint to and fro, one key a second.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Builds the whole character in memory before touching the disk: WriteCharacterGlb fills plain
// arrays from the shape's counts, Blob packs them into one buffer, and hand-built JSON describes
// that buffer and the node chain. Header, JSON and buffer then go out in that order. The pieces
// are tied together by position alone: the order of the Blob::Add calls gives the view numbers,
// the accessors are listed in the same order, and the JSON names them by literal index, so these
// must change together.
struct CharacterShape {
  int rings = 3000;
  int sides = 100;
  int joints = 32;
  float height = 300.0f;
  // Keys at 0, 1, ... seconds: none, then a bend about X of alternating sign.
  int keys = 2;

  int Vertices() const { return rings * sides; }
};

namespace character_detail {

struct Blob {
  std::vector<uint8_t> bytes;
  std::string views;  // the JSON bufferViews, comma-separated
  int count = 0;

  // Pads before appending, since glTF wants float and 32-bit data on 4-byte offsets: after a
  // 6-byte array the next starts at 8, while the recorded byteLength stays 6. The returned number
  // is the view's index in the JSON list.
  template <class T>
  int Add(const std::vector<T>& data) {
    while (bytes.size() % 4) bytes.push_back(0);
    const size_t at = bytes.size();
    bytes.resize(at + data.size() * sizeof(T));
    std::memcpy(bytes.data() + at, data.data(), data.size() * sizeof(T));
    if (!views.empty()) views += ",";
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
             ",\"byteLength\":" + std::to_string(data.size() * sizeof(T)) + "}";
    return count++;
  }
};

// The count is in whole elements (a VEC3 is one), and extra goes in just before the closing brace,
// so it must begin with its own comma.
inline std::string Accessor(int view, int component, const char* type, size_t count,
                            const std::string& extra = "") {
  return "{\"bufferView\":" + std::to_string(view) +
         ",\"componentType\":" + std::to_string(component) + ",\"type\":\"" + type +
         "\",\"count\":" + std::to_string(count) + extra + "}";
}

}  // namespace character_detail

// Writes the character to path; false when the file could not be written whole.
inline bool WriteCharacterGlb(const std::string& path, const CharacterShape& shape = {}) {
  using character_detail::Accessor;
  const int kRings = shape.rings, kSides = shape.sides, kJoints = shape.joints;
  const float kHeight = shape.height;
  // Dividing by kRings - 1 puts the last ring at kHeight, so at least two rings are needed. With
  // the defaults a bone is 300 / 32 = 9.375 long.
  const float step = kHeight / (kRings - 1), bone = kHeight / kJoints;
  std::vector<float> positions, weights;
  std::vector<uint8_t> joints;
  positions.reserve(3 * static_cast<size_t>(kRings) * kSides);
  for (int r = 0; r < kRings; ++r) {
    const float y = r * step;
    // The top ring comes out at about y / bone = 32, one past the last joint, hence the clamp to
    // 31.
    const int j = std::min(kJoints - 1, static_cast<int>(y / bone));
    const float u = y / bone - j;
    // Joint numbers are stored as bytes, so the chain can have at most 256 joints.
    const uint8_t js[4] = {static_cast<uint8_t>(j),
                           static_cast<uint8_t>(std::min(j + 1, kJoints - 1)),
                           static_cast<uint8_t>(std::max(j - 1, 0)),
                           static_cast<uint8_t>(std::min(j + 2, kJoints - 1))};
    // The four weights add up to 1 for any u: 0.8, 0.1, 0.05, 0.05 at u = 0 and 0.45, 0.45, 0.05,
    // 0.05 at u = 0.5.
    float ws[4] = {0.7f * (1 - u) + 0.1f, 0.7f * u + 0.1f, 0.05f, 0.05f};
    for (int s = 0; s < kSides; ++s) {
      const float a = 6.2831853f * s / kSides;
      positions.insert(positions.end(), {std::cos(a), y, std::sin(a)});
      joints.insert(joints.end(), js, js + 4);
      weights.insert(weights.end(), ws, ws + 4);
    }
  }
  std::vector<uint32_t> indices;
  indices.reserve(6 * static_cast<size_t>(kRings - 1) * kSides);
  for (int r = 0; r + 1 < kRings; ++r) {
    for (int s = 0; s < kSides; ++s) {
      // The modulo closes the tube without a duplicate seam vertex: with 100 sides, s = 99 in ring
      // 0 gives a = 99 and b = 0, hence triangles 99, 0, 100 and 99, 100, 199.
      const uint32_t a = r * kSides + s, b = r * kSides + (s + 1) % kSides;
      indices.insert(indices.end(),
                     {a, b, b + static_cast<uint32_t>(kSides), a, b + static_cast<uint32_t>(kSides),
                      a + static_cast<uint32_t>(kSides)});
    }
  }
  std::vector<float> ibms, times, rotations;
  for (int j = 0; j < kJoints; ++j) {
    // Column-major, so the translation sits in the last four numbers. It undoes the joint's rest
    // height, j * bone, and must agree with the node translations below.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -j * bone, 0, 1};
    ibms.insert(ibms.end(), m, m + 16);
  }
  // Fewer than two keys would leave no motion, so 0 or 1 is raised to 2.
  const int keys = std::max(2, shape.keys);
  for (int k = 0; k < keys; ++k) {
    times.push_back(static_cast<float>(k));
    // None, then 11.25 degrees about X, one way and the other.
    const float sign = k % 2 == 1 ? 1.0f : (k == 0 ? 0.0f : -1.0f);
    if (sign == 0.0f)
      rotations.insert(rotations.end(), {0, 0, 0, 1});
    else
      rotations.insert(rotations.end(), {sign * 0.0980171f, 0, 0, 0.9951847f});
  }

  character_detail::Blob blob;
  // Declarators are initialised left to right, so the views are numbered 0 to 6 in this order.
  const int pv = blob.Add(positions), jv = blob.Add(joints), wv = blob.Add(weights),
            iv = blob.Add(indices), bv = blob.Add(ibms), tv = blob.Add(times),
            rv = blob.Add(rotations);
  const size_t n = static_cast<size_t>(kRings) * kSides;
  // Accessor numbers follow from the order here. glTF requires min and max on positions and on
  // animation times.
  std::string accessors =
      Accessor(pv, 5126, "VEC3", n,
               ",\"min\":[-1,0,-1],\"max\":[1," + std::to_string(kHeight) + ",1]") +
      "," + Accessor(jv, 5121, "VEC4", n) + "," + Accessor(wv, 5126, "VEC4", n) + "," +
      Accessor(iv, 5125, "SCALAR", indices.size()) + "," + Accessor(bv, 5126, "MAT4", kJoints) +
      "," +
      Accessor(tv, 5126, "SCALAR", times.size(),
               ",\"min\":[0],\"max\":[" + std::to_string(keys - 1) + "]") +
      "," + Accessor(rv, 5126, "VEC4", times.size());
  std::string nodes, jointList, samplers, channels;
  for (int j = 0; j < kJoints; ++j) {
    const std::string id = std::to_string(j);
    const char* comma = j ? "," : "";
    nodes += "{\"name\":\"J";
    nodes += id;
    nodes += "\"";
    // Translations are relative to the parent, so a single bone length on each joint after the
    // first stacks them up the chain.
    if (j > 0) nodes += ",\"translation\":[0," + std::to_string(bone) + ",0]";
    if (j + 1 < kJoints) nodes += ",\"children\":[" + std::to_string(j + 1) + "]";
    // The comma is unconditional because the Body node follows the last joint, at index kJoints,
    // which the scene's root list names.
    nodes += "},";
    jointList += comma;
    jointList += id;
    samplers += comma;
    // The joints have a sampler each, but all share one set of times and rotations.
    samplers += "{\"input\":5,\"output\":6}";
    channels += comma;
    channels += "{\"sampler\":";
    channels += id;
    channels += ",\"target\":{\"node\":";
    channels += id;
    channels += ",\"path\":\"rotation\"}}";
  }
  nodes += "{\"name\":\"Body\",\"mesh\":0,\"skin\":0}";
  std::string json =
      "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0," +
      std::to_string(kJoints) + "]}],\"nodes\":[" + nodes +
      "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":1,"
      "\"WEIGHTS_0\":2},\"indices\":3}]}],\"skins\":[{\"joints\":[" +
      jointList + "],\"inverseBindMatrices\":4}],\"animations\":[{\"samplers\":[" + samplers +
      "],\"channels\":[" + channels + "]}],\"accessors\":[" + accessors + "],\"bufferViews\":[" +
      blob.views + "],\"buffers\":[{\"byteLength\":" + std::to_string(blob.bytes.size()) + "}]}";
  while (json.size() % 4) json += ' ';
  while (blob.bytes.size() % 4) blob.bytes.push_back(0);

  auto u32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  u32(out, 0x46546C67);
  u32(out, 2);
  // The total counts the 12-byte header and 8 bytes of length and type before each chunk. Both
  // chunks are already padded to 4 bytes, so their lengths include the padding.
  u32(out, static_cast<uint32_t>(12 + 8 + json.size() + 8 + blob.bytes.size()));
  u32(out, static_cast<uint32_t>(json.size()));
  u32(out, 0x4E4F534A);
  out.write(json.data(), static_cast<std::streamsize>(json.size()));
  u32(out, static_cast<uint32_t>(blob.bytes.size()));
  u32(out, 0x004E4942);
  out.write(reinterpret_cast<const char*>(blob.bytes.data()),
            static_cast<std::streamsize>(blob.bytes.size()));
  // Closing first flushes the buffered bytes, so a failure in that last write also shows in the
  // result, as does a failed open.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace bench
