/*
 * Builds a .glb in three steps that must run in order. Open fixes where each block of binary data
 * will sit and writes the indices, key times and weights. AddFrame fills in vertex data at those
 * offsets and records bounds, and Finish turns the same offsets and bounds into JSON and joins it
 * to the data. The tracks carry the layout from one step to the next, so a size changed in Open
 * must change in AddFrame and Finish too. Failures come back as false with a message in error.
 */
#include "stage/gltf_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "host/atomic_file.h"
#include "host/time.h"
#include "stage/json_text.h"

namespace {

using json = nlohmann::ordered_json;

// Codes glTF takes over from OpenGL for component types, buffer view targets and primitive modes.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;
constexpr int kPoints = 0;

// Every element the file holds is four bytes wide, so every view starts aligned to its
// components and the binary chunk needs no padding between views.
json View(uint64_t offset, uint64_t bytes, int target, int stride = 0) {
  json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
  // Zero stands for "not given" in both arguments, and the property is then left out of the JSON.
  if (target != 0) view["target"] = target;
  if (stride != 0) view["byteStride"] = stride;
  return view;
}

json Accessor(size_t view, uint64_t byteOffset, int componentType, uint64_t count,
              const char* type) {
  return {{"bufferView", view},
          {"byteOffset", byteOffset},
          {"componentType", componentType},
          {"count", count},
          {"type", type}};
}

// Running bounds of width-wide elements, min in lo and max in hi.
void GrowBounds(const float* values, size_t count, int width, float* lo, float* hi) {
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < width; ++c) {
      const float v = values[i * static_cast<size_t>(width) + static_cast<size_t>(c)];
      lo[c] = std::min(lo[c], v);
      hi[c] = std::max(hi[c], v);
    }
  }
}

// Starts the bounds inside out, so the first value GrowBounds sees replaces both ends.
void StartBounds(float* lo, float* hi, int width) {
  std::fill(lo, lo + width, std::numeric_limits<float>::infinity());
  std::fill(hi, hi + width, -std::numeric_limits<float>::infinity());
}

// Positions need their bounds; floats become doubles exactly, so the bounds read back as the
// very values the data holds.
void SetBounds(json& accessor, const float* lo, const float* hi, int width) {
  json jlo = json::array(), jhi = json::array();
  for (int c = 0; c < width; ++c) {
    jlo.push_back(static_cast<double>(lo[c]));
    jhi.push_back(static_cast<double>(hi[c]));
  }
  accessor["min"] = jlo;
  accessor["max"] = jhi;
}

void Flatten(const std::vector<Point3>& points, std::vector<float>& out) {
  out.resize(points.size() * 3);
  for (size_t i = 0; i < points.size(); ++i) {
    out[3 * i] = points[i].x;
    out[3 * i + 1] = points[i].y;
    out[3 * i + 2] = points[i].z;
  }
}

void PutU32(std::string& out, uint32_t v) {
  // Low byte first, as binary glTF requires on any host: 0x46546C67 goes out as 67 6C 54 46, which
  // reads "glTF".
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// An unnamed file in dir that vanishes with the last descriptor, so nothing is left behind
// however the process ends; where the file system cannot make one, a named file unlinked at
// once.
int OpenScratch(const std::filesystem::path& dir) {
  // O_TMPFILE takes the directory itself, not a file name in it.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = (dir / ".sarkel-glb-XXXXXX").string();
  // mkostemp writes the chosen name over the X's in place, so the unlink below sees the real name.
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// bytes of in from offset 0 appended to out's current position, inside the kernel where it can.
bool CopyAll(int in, int out, uint64_t bytes) {
  off_t from = 0;
  while (bytes > 0) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(bytes, 1u << 30));
    // The kernel advances from by what it copied and leaves in's own position alone; the null
    // offset makes out's position advance instead. A copy may be shorter than step, hence the
    // loop.
    ssize_t n = copy_file_range(in, &from, out, nullptr, step, 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // Across file systems the bytes come through user space.
      std::vector<char> buf(1 << 20);
      // The failed call did not move from, so reading resumes at the right byte. n now holds
      // pread's result, and the checks below serve both ways of copying.
      n = pread(in, buf.data(), std::min(buf.size(), step), from);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
          if (w <= 0) return false;
          done += w;
        }
        from += n;
      }
    }
    // Zero here means in ended before the promised bytes were copied, which is a failure too.
    if (n <= 0) return false;
    bytes -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool GlbFits(const std::vector<GltfCounts>& meshes, size_t numFrames, std::string& error) {
  const uint64_t frames = numFrames, targets = numFrames > 0 ? numFrames - 1 : 0;
  // The header and JSON are small beside the data; a kilobyte per frame covers them.
  uint64_t bytes = 1024 * (frames + 1) + frames * (4 + 4 * targets);
  // 12 bytes are three 32-bit indices for a face, or three floats for a vertex in one frame. One
  // mesh of 1000 vertices and 2000 faces over 10 frames: 11264 + 400 + 24000 + 120000 = 155664
  // bytes.
  for (const GltfCounts& m : meshes) bytes += 12 * uint64_t{m.faces} + 12 * m.vertices * frames;
  if (bytes <= std::numeric_limits<uint32_t>::max()) return true;
  error =
      std::to_string(numFrames) + " frames come to more than a binary glTF file can hold (4 GiB)";
  return false;
}

GlbWriter::~GlbWriter() {
  // The scratch file has no name, so closing its descriptor also frees its space.
  if (scratch >= 0) close(scratch);
}

bool GlbWriter::Open(const std::string& target, std::vector<MeshInfo> meshes,
                     const std::vector<int>& frameNumbers, std::string& error) {
  path = target;
  frames = frameNumbers;
  std::vector<GltfCounts> counts;
  // The counts are taken before the loop below moves the meshes into the tracks.
  for (const MeshInfo& m : meshes) counts.push_back({m.numVerts, m.faces.size()});
  if (!GlbFits(counts, frames.size(), error)) {
    error = path + ": " + error;
    return false;
  }
  // The binary chunk in the order its views are listed: per mesh its indices, base positions
  // and the deltas of every target; then the animation's times and weights.
  const uint64_t numFrames = frames.size(), numTargets = numFrames > 0 ? numFrames - 1 : 0;
  uint64_t at = 0;
  bool anyMesh = false;
  tracks.clear();
  // Example with one mesh of 4 vertices and 2 faces over 3 frames: indices at 0, base at 24,
  // deltas at 72 (2 targets of 48 bytes), times at 168, weights at 180, and binBytes 204.
  for (MeshInfo& m : meshes) {
    Track t;
    t.info = std::move(m);
    const uint64_t n = t.info.numVerts;
    if (n > 0) {
      anyMesh = true;
      t.indicesOffset = at;
      at += 12 * uint64_t{t.info.faces.size()};
      t.baseOffset = at;
      at += 12 * n;
      t.deltasOffset = at;
      at += 12 * n * numTargets;
    }
    // Six floats a frame, and at least six in all, since Finish reads the base's bounds of a mesh
    // with vertices whatever the number of frames.
    t.bounds.resize(6 * (numFrames > 0 ? numFrames : 1));
    tracks.push_back(std::move(t));
  }
  // Finish describes the animation under the same condition; the two must agree, or its views
  // would point at data that was never laid out.
  if (numTargets > 0 && anyMesh) {
    timesOffset = at;
    at += 4 * numFrames;
    weightsOffset = at;
    at += 4 * numFrames * numTargets;
  }
  binBytes = at;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has no parent path, so the current directory stands in for it.
  scratch = OpenScratch(dir.empty() ? std::filesystem::path(".") : dir);
  if (scratch < 0) {
    error = path + ": cannot make a scratch file beside it: " + std::strerror(errno);
    return false;
  }
  // The indices go out a block at a time and the faces are let go: a large mesh's faces are
  // not held through every frame that follows.
  constexpr size_t kFacesABlock = 1 << 16;
  std::vector<uint32_t> indices;
  for (Track& t : tracks) {
    // A mesh without vertices got no room in the layout above, so its faces must not be written.
    t.numFaces = t.info.numVerts > 0 ? t.info.faces.size() : 0;
    for (size_t first = 0; first < t.numFaces; first += kFacesABlock) {
      const size_t last = std::min(t.numFaces, first + kFacesABlock);
      indices.clear();
      for (size_t i = first; i < last; ++i) {
        const Face& f = t.info.faces[i];
        indices.insert(indices.end(), {f.v[0], f.v[1], f.v[2]});
      }
      if (!Put(t.indicesOffset + 12 * uint64_t{first}, indices.data(), indices.size() * 4, error)) {
        return false;
      }
    }
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Face>().swap(t.info.faces);
  }
  if (numTargets > 0 && anyMesh) {
    std::vector<float> times;
    // Times count from the first frame number and keep gaps: frames 10, 11 and 13 come at 0, 1/30
    // and 3/30 s.
    for (int f : frames) times.push_back(static_cast<float>(f - frames[0]) / kFramesPerSecond);
    StartBounds(&timeBounds[0], &timeBounds[1], 1);
    GrowBounds(times.data(), times.size(), 1, &timeBounds[0], &timeBounds[1]);
    if (!Put(timesOffset, times.data(), times.size() * 4, error)) return false;
    // Row k holds frame k's weights: target k - 1 at 1, the rest 0.
    std::vector<float> row(numTargets);
    for (uint64_t k = 0; k < numFrames; ++k) {
      // With 3 frames the rows are 0 0, then 1 0, then 0 1; row 0 is all zero and shows the base.
      for (uint64_t j = 0; j < numTargets; ++j) row[j] = k == j + 1 ? 1.0f : 0.0f;
      if (!Put(weightsOffset + 4 * k * numTargets, row.data(), row.size() * 4, error)) return false;
    }
  }
  return true;
}

bool GlbWriter::Put(uint64_t offset, const void* data, size_t bytes, std::string& error) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // pwrite takes its offset explicitly, so blocks may arrive in any order. A short write goes
    // round again with the rest.
    ssize_t n = pwrite(scratch, p, bytes, static_cast<off_t>(offset));
    if (n <= 0) {
      error = path + ": " + (n < 0 ? std::strerror(errno) : "nothing could be written");
      return false;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool GlbWriter::AddFrame(size_t k, size_t m, const std::vector<Point3>& verts, std::string& error) {
  Track& t = tracks[m];
  const size_t n = t.info.numVerts;
  // Deltas are taken vertex by vertex against the base, so both must have the same length.
  if (verts.size() != n) {
    error = t.info.name + " has " + std::to_string(verts.size()) + " vertices at frame " +
            std::to_string(frames[k]) + " but " + std::to_string(n) + " at frame " +
            std::to_string(frames[0]) + "; morph targets need the same count in every frame";
    return false;
  }
  // Meshes without vertices are counted as well, because Finish expects every track to reach the
  // full number of frames.
  ++t.framesAdded;
  if (n == 0) return true;
  // Frame k owns six floats: for k = 2 the min is at 12 to 14 and the max at 15 to 17.
  float* lo = &t.bounds[6 * k];
  float* hi = lo + 3;
  StartBounds(lo, hi, 3);
  if (k == 0) {
    // The base stays in memory until the writer goes, as each later frame is stored as its
    // difference from it.
    Flatten(verts, t.base);
    GrowBounds(t.base.data(), n, 3, lo, hi);
    return Put(t.baseOffset, t.base.data(), t.base.size() * 4, error);
  }
  // deltas is a member so that its memory is reused from one call to the next.
  Flatten(verts, deltas);
  for (size_t i = 0; i < deltas.size(); ++i) deltas[i] -= t.base[i];
  GrowBounds(deltas.data(), n, 3, lo, hi);
  // Target k - 1 belongs to frame k, so frame 1 starts right at deltasOffset.
  return Put(t.deltasOffset + 12 * uint64_t{n} * (k - 1), deltas.data(), deltas.size() * 4, error);
}

bool GlbWriter::Finish(std::string& error) {
  const size_t numFrames = frames.size();
  const size_t numTargets = numFrames > 0 ? numFrames - 1 : 0;
  for (const Track& t : tracks) {
    if (t.framesAdded != numFrames) {
      error = t.info.name + ": " + std::to_string(t.framesAdded) + " frames for " +
              std::to_string(numFrames) + " frame numbers";
      return false;
    }
  }
  // JSON objects refer to each other by array index, so each entry is pushed first and its index
  // read as size() - 1.
  json accessors = json::array(), bufferViews = json::array();
  json meshes = json::array(), nodes = json::array(), sceneNodes = json::array();
  for (const Track& t : tracks) {
    json node = {{"name", t.info.name}};
    const size_t n = t.info.numVerts;
    // A glTF accessor holds at least one element: an empty mesh stays a bare node.
    if (n > 0) {
      json primitive = {{"attributes", json::object()}};
      if (t.numFaces > 0) {
        const size_t count = t.numFaces * 3;
        bufferViews.push_back(View(t.indicesOffset, 4 * uint64_t{count}, kElementArrayBuffer));
        accessors.push_back(Accessor(bufferViews.size() - 1, 0, kUnsignedInt, count, "SCALAR"));
        primitive["indices"] = accessors.size() - 1;
        primitive["mode"] = kTriangles;
      } else {
        // Without faces there is nothing to index, and the vertices are drawn as points.
        primitive["mode"] = kPoints;
      }
      bufferViews.push_back(View(t.baseOffset, 12 * uint64_t{n}, kArrayBuffer));
      accessors.push_back(Accessor(bufferViews.size() - 1, 0, kFloat, n, "VEC3"));
      SetBounds(accessors.back(), &t.bounds[0], &t.bounds[3], 3);
      primitive["attributes"]["POSITION"] = accessors.size() - 1;

      json targets = json::array(), targetNames = json::array();
      if (numTargets > 0) {
        // One view for every target, so it must say its stride.
        bufferViews.push_back(
            View(t.deltasOffset, 12 * uint64_t{n} * numTargets, kArrayBuffer, 12));
        const size_t view = bufferViews.size() - 1;
        for (size_t k = 0; k < numTargets; ++k) {
          // The offset counts from the start of the view, not of the buffer: with 4 vertices
          // target 1 begins at 48.
          accessors.push_back(Accessor(view, 12 * uint64_t{n} * k, kFloat, n, "VEC3"));
          // Target k comes from frame k + 1, as slot 0 of the bounds holds the base.
          SetBounds(accessors.back(), &t.bounds[6 * (k + 1)], &t.bounds[6 * (k + 1) + 3], 3);
          targets.push_back({{"POSITION", accessors.size() - 1}});
          char name[32];
          std::snprintf(name, sizeof name, "frame %d", frames[k + 1]);
          targetNames.push_back(name);
        }
        primitive["targets"] = targets;
      }
      json mesh = {{"name", t.info.name}, {"primitives", json::array({primitive})}};
      if (numTargets > 0) {
        // Zero default weights show the base when no animation is playing.
        mesh["weights"] = std::vector<double>(numTargets, 0.0);
        mesh["extras"] = {{"targetNames", targetNames}};
      }
      // Read before the push, so this is the index the mesh is about to get.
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
    // Target 0: animation data is neither vertex nor index data, so the view names no target.
    bufferViews.push_back(View(timesOffset, 4 * uint64_t{numFrames}, 0));
    accessors.push_back(Accessor(bufferViews.size() - 1, 0, kFloat, numFrames, "SCALAR"));
    const size_t timeAccessor = accessors.size() - 1;
    SetBounds(accessors.back(), &timeBounds[0], &timeBounds[1], 1);
    bufferViews.push_back(View(weightsOffset, 4 * uint64_t{numFrames} * numTargets, 0));
    accessors.push_back(
        Accessor(bufferViews.size() - 1, 0, kFloat, uint64_t{numFrames} * numTargets, "SCALAR"));
    const size_t weightAccessor = accessors.size() - 1;
    json channels = json::array(), samplers = json::array();
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Nodes of empty meshes have no weights to animate. Each remaining node gets its own sampler
      // entry, but all of them read the same two accessors.
      if (!nodes[i].contains("mesh")) continue;
      channels.push_back(
          {{"sampler", samplers.size()}, {"target", {{"node", i}, {"path", "weights"}}}});
      samplers.push_back(
          {{"input", timeAccessor}, {"output", weightAccessor}, {"interpolation", "STEP"}});
    }
    gltf["animations"] =
        json::array({{{"name", "frames"}, {"channels", channels}, {"samplers", samplers}}});
  }
  if (binBytes > 0) {
    gltf["buffers"] = json::array({{{"byteLength", binBytes}}});
    gltf["bufferViews"] = bufferViews;
    gltf["accessors"] = accessors;
  }

  // Chunks are padded to four bytes: the JSON with spaces; the binary data is four-byte
  // elements throughout.
  std::string head = JsonText(gltf);
  // Rounds up to a multiple of four: 61 bytes become 64, while 64 stays 64.
  head.resize((head.size() + 3) / 4 * 4, ' ');
  const uint64_t jsonBytes = head.size();
  // 12 bytes of file header, 8 of chunk header before the JSON, and 8 more before the binary data
  // if there is any.
  const uint64_t total = 12 + 8 + jsonBytes + (binBytes == 0 ? 0 : 8 + binBytes);
  // GlbFits worked from an estimate of the JSON; this checks the real size before it is narrowed
  // to the 32-bit fields below.
  if (total > std::numeric_limits<uint32_t>::max()) {
    error = path + ": the frames come to more than a binary glTF file can hold (4 GiB)";
    return false;
  }
  std::string out;
  PutU32(out, 0x46546C67);  // "glTF"
  PutU32(out, 2);
  PutU32(out, static_cast<uint32_t>(total));
  PutU32(out, static_cast<uint32_t>(jsonBytes));
  PutU32(out, 0x4E4F534A);  // "JSON"
  out += head;
  if (binBytes > 0) {
    PutU32(out, static_cast<uint32_t>(binBytes));
    PutU32(out, 0x004E4942);  // "BIN\0"
  }
  std::string copyError;
  const bool ok = WriteFileAtomically(
      path,
      [&](FILE* f) {
        // The flush must come before CopyAll, which writes to the descriptor directly: bytes still
        // in the stdio buffer would otherwise land after the binary data.
        if (std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fflush(f) != 0)
          return false;
        if (binBytes > 0 && !CopyAll(scratch, fileno(f), binBytes)) {
          copyError = path + ": " + std::strerror(errno);
          return false;
        }
        return true;
      },
      error);
  // A failed copy has its own, more exact reason, which takes the place of the general one.
  if (!ok && !copyError.empty()) error = copyError;
  return ok;
}
